// The bus contract that other programs are written against: every dispatch id, slot and argument
// shape stays as the type library gave them.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QXmlStreamReader>

#include "server/contract/QuillonContract.h"

namespace jov {
namespace {

// Reads the bus interface description XML under JOV_SOURCE_DIR and checks that its interface
// GUIDs, and the vtable slot, dispatch id and argument shape of every method with a dispatch id,
// equal fixed tables. ReadContract walks the XML as a stream. It carries the current interface and
// method names between events, and fills a map of interface to method to Method, plus a map of
// interface GUIDs. ExpectRows then compares one interface's map with a list of Rows, so a
// reordered, renamed, added or dropped method fails the test.
struct Method {
  // Stays -1 when the method has no slot annotation, which is how events match rows written with
  // slot -1.
  int slot = -1;
  // Stays -1 without a dispatch id annotation; ExpectRows drops such methods before comparing.
  int dispId = -1;
  QString shape;  // in types, ">", out types
  // Defaulted comparison over all three fields.
  bool operator==(const Method&) const = default;
};
using Interfaces = QMap<QString, QMap<QString, Method>>;

// One expected method as written in the tables below; name and shape point at string literals.
struct Row {
  int slot, dispId;
  const char *name, *shape;
};

// Returns methods keyed by interface, then by method name, and fills guids with each interface's
// GUID annotation. A failed open is only recorded as a test failure, and parsing is still
// attempted, so the row checks that follow report the loss too.
Interfaces ReadContract(QMap<QString, QString>& guids) {
  QFile file(qEnvironmentVariable("JOV_SOURCE_DIR") + "/server/com/Quillon.xml");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  Interfaces interfaces;
  QXmlStreamReader xml(&file);
  QString interface, method;
  QString in, out;
  // Nothing is nested in the result as it is read; the current interface, method and argument
  // strings are what tie each arg and annotation to its owner.
  while (!xml.atEnd()) {
    xml.readNext();
    const QString name = xml.name().toString();
    const auto attribute = [&](const char* key) {
      return xml.attributes().value(QLatin1String(key)).toString();
    };
    if (xml.isStartElement() && name == "interface") {
      interface = attribute("name");
    } else if (xml.isStartElement() && name == "method") {
      // Starting a method resets the argument strings so the previous method's args do not carry
      // over.
      method = attribute("name");
      in.clear();
      out.clear();
    } else if (xml.isStartElement() && name == "arg") {
      (attribute("direction") == "out" ? out : in) += attribute("type");
    } else if (xml.isStartElement() && name == "annotation") {
      const QString key = attribute("name");
      const QString value = attribute("value");
      // A GUID annotation counts only at interface level, when no method is open.
      if (method.isEmpty() && key == "se.tessdallexfors.Quillon.Guid") guids[interface] = value;
      // A slot or dispatch id annotation creates the method's entry; a method with neither
      // annotation never gets one.
      if (!method.isEmpty() && key == "se.tessdallexfors.Quillon.VtableSlot")
        interfaces[interface][method].slot = value.toInt();
      if (!method.isEmpty() && key == "se.tessdallexfors.Quillon.DispId")
        interfaces[interface][method].dispId = value.toInt();
    } else if (xml.isEndElement() && name == "method") {
      // The shape is stored only when an annotation already made the entry, and at the method's
      // end, so annotations and args may come in any order. Two string ins and an int out give
      // "ss>i".
      if (interfaces[interface].contains(method)) interfaces[interface][method].shape = in + ">" + out;
      // Clearing the method makes later annotations count as interface-level again.
      method.clear();
    } else if (xml.isEndElement() && name == "interface") {
      interface.clear();
    }
  }
  // Malformed XML fails the test here even if the tables happened to match.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return interfaces;
}

// Builds the expected map from rows and keeps only found methods with a dispatch id. It checks
// each expected field with interface.method in the message, then compares the two name sets so
// extra or missing numbered methods fail.
void ExpectRows(const QMap<QString, Method>& found, const std::vector<Row>& rows, const QString& interface) {
  QMap<QString, Method> wanted;
  for (const Row& r : rows) wanted[r.name] = {r.slot, r.dispId, r.shape};
  // Methods without a dispatch id (the connection point's) are the bus's own additions.
  QMap<QString, Method> numbered;
  for (auto it = found.begin(); it != found.end(); ++it)
    if (it->dispId >= 0) numbered.insert(it.key(), *it);
  for (auto it = wanted.begin(); it != wanted.end(); ++it) {
    // A method that is absent comes back as a default Method (-1, -1, empty), so its field checks
    // fail instead of crashing.
    const Method m = numbered.value(it.key());
    EXPECT_EQ(m.slot, it->slot) << interface.toStdString() << "." << it.key().toStdString();
    EXPECT_EQ(m.dispId, it->dispId) << interface.toStdString() << "." << it.key().toStdString();
    EXPECT_EQ(m.shape, it->shape) << interface.toStdString() << "." << it.key().toStdString();
  }
  // QMap keys are sorted, so the name sets are compared regardless of row order.
  EXPECT_EQ(numbered.keys(), wanted.keys()) << interface.toStdString();
}

TEST(ContractTest, DispatchIdsSlotsAndArgumentsAreThoseOfTheTypeLibrary) {
  QMap<QString, QString> guids;
  // guids is filled as a side output of the same pass.
  const Interfaces contract = ReadContract(guids);
  // Compared as the exact braced strings in the annotation, letter case included.
  EXPECT_EQ(guids.value(quillon::kApplicationInterface), "{32071817-4FCF-48CA-92D5-196E5E53B52F}");
  EXPECT_EQ(guids.value(quillon::kEventsInterface), "{C5C382E8-770B-4293-AC32-FC34F8F23D59}");
  EXPECT_EQ(guids.value(quillon::kWebBrowserInterface), "{2F229E4F-A75A-48C7-9102-A4F79B339381}");

  // Slots follow row order while dispatch ids do not, e.g. OpenProject sits in slot 12 with id
  // 202, so a swap in either numbering is caught per method.
  ExpectRows(contract.value(quillon::kApplicationInterface),
             {{7, 201, "GetAssemblyVersion", ">s"},
              {8, 203, "BrowserClick", "ss>i"},
              {9, 204, "LoadFile", "sss>i"},
              {10, 205, "SetCurrentYear", "ss>"},
              {11, 206, "GetCurrentYear", "s>s"},
              {12, 202, "OpenProject", "ssss>ss"},
              {13, 207, "SaveDataToFile", "ss>b"},
              {14, 208, "NewProject", "ssss>s"},
              {15, 209, "HookOntoProject", "s>s"},
              {16, 210, "CloseProject", "s>i"},
              {17, 211, "IsProjectOpen", "ss>b"},
              {18, 212, "GetListOfYears", "s>s"},
              {19, 213, "DeleteYear", "ss>b"},
              {20, 214, "SetUsedFile", "sss>"},
              {21, 215, "GetUsedFile", "ss>s"},
              {22, 216, "GetXml", "sss>s"},
              {23, 217, "GetCustomerName", "s>s"},
              {24, 218, "GetCustomerSSN", "s>s"},
              {25, 219, "ChangeCustomerData", "s>"},
              {26, 220, "GetUserSignature", "s>s"},
              {27, 221, "GetTemplateName", "s>s"},
              {28, 222, "GetUserDataFileName", "s>s"},
              {29, 223, "SetCustomerName", "ss>"},
              {30, 224, "SetCustomerSSN", "ss>"},
              {31, 225, "GetHtmlFile", "ssb>s"},
              {32, 226, "SetNodeCommandParam", "sss>"},
              {33, 227, "LoadTemplate", "s>s"},
              {34, 228, "SaveTemplate", "ssbb>s"},
              {35, 229, "ReplaceCurrentYear", "ss>"},
              {36, 230, "GetServerVersion", ">s"},
              {37, 231, "GetLastException", ">bs"},
              {38, 232, "SetNodeLinkedFile", "ssssb>s"},
              {39, 233, "DeleteNodeLinkedFile", "sss>"},
              {40, 234, "SetExternalDocumentsSnapshot", "ss>"},
              {41, 235, "GetExternalDocumentsSnapshot", "s>s"},
              {42, 236, "GetHtmlFileEx", "ssbi>s"},
              {43, 237, "SetCustomerClientId", "ss>"},
              {44, 238, "GetCustomerClientId", "s>s"}},
             quillon::kApplicationInterface);
  // Events carry no slot; every by-reference argument travels both ways.
  ExpectRows(contract.value(quillon::kEventsInterface),
             {{-1, 201, "OnExecuteCommand", "sssssb>b"},
              {-1, 202, "OnRefresh", "s>"},
              {-1, 203, "OnIsApplicationRunning", "sb>b"},
              {-1, 204, "OnRequestingUserDataFilename", "s>s"},
              {-1, 205, "OnOkToExecuteCommand", "sssb>b"},
              {-1, 206, "OnAddFile", "ssb>bssbb"}},
             quillon::kEventsInterface);
  // OnAddFile appears here with shape "s>b" and among the events with another shape; each
  // interface is compared on its own, so the two do not clash.
  ExpectRows(contract.value(quillon::kWebBrowserInterface),
             {{7, 201, "OnClickStatusCheckbox", "sss>"},
              {8, 204, "OnClickCommand", "s>"},
              {9, 205, "OnClickLink", "s>"},
              {10, 206, "OnChangeNotes", "ss>"},
              {11, 202, "OnClickStatusRadioButton", "sss>"},
              {12, 203, "OnAddFile", "s>b"},
              {13, 207, "OnShowFile", "s>b"},
              {14, 208, "OnExpandNode", "sb>"},
              {15, 209, "OnDeleteFile", "s>b"}},
             quillon::kWebBrowserInterface);
}

}  // namespace
}  // namespace jov
