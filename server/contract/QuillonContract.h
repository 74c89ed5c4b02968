#pragma once

#include <QString>

// Names of the server's bus contract (server/com/Quillon.xml); server, desktop and sibling
// programs all use these.
namespace jov::quillon {

inline const QString kBusName = QStringLiteral("se.tessdallexfors.Quillon");
inline const QString kFactoryPath = QStringLiteral("/");
inline const QString kFactoryInterface = QStringLiteral("se.tessdallexfors.Quillon.Factory");
inline const QString kApplicationInterface = QStringLiteral("se.tessdallexfors.Quillon.IWFApplicationCom");
inline const QString kEventsInterface = QStringLiteral("se.tessdallexfors.Quillon.IWFApplicationComEvents");
inline const QString kWebBrowserInterface = QStringLiteral("se.tessdallexfors.Quillon.IWFWebBrowser");
inline const QString kApplicationProgId = QStringLiteral("Quillon.WFApplicationCom");
inline const QString kWebBrowserProgId = QStringLiteral("Quillon.WFWebBrowser");
// The answer of the methods that fail with E_UNEXPECTED instead of keeping a message.
inline const QString kErrorUnexpected = QStringLiteral("se.tessdallexfors.Quillon.Error.Unexpected");

inline const QString kApplicationClsid = QStringLiteral("{D6087539-9EC1-46EA-B473-A9D64B8AC067}");
inline const QString kWebBrowserClsid = QStringLiteral("{DAE63EE6-9721-4E46-8360-5224461C9F06}");
inline const QString kTypeLibId = QStringLiteral("{03223C51-6C8A-44F7-85DB-8EE06E911963}");

}  // namespace jov::quillon
