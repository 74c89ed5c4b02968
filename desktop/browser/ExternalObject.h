#pragma once

// Private to desktop/browser.

#include <QString>

#include "desktop/workflow/QuillonClient.h"

namespace jov {

// The page's window.external on the web engine. A script injected when each document is created
// defines window.external with the nine methods of the server's page object, found by name in any
// letter case. Each call goes synchronously to C++ through a prompt() whose message is the marker
// and whose default text is the call as JSON: {"method": name, "args": [...]}. The answer is JSON
// too: {"result": value} or {"error": text}, which the script raises. Before defining anything the
// script asks, with {"probe": location.href}, whether this document gets an external object at all;
// on "false" window.external stays as the engine made it.
QString ExternalObjectScript(const QString& marker);

// The answer to one call: the method is looked up without regard to case, the arguments are
// checked against its parameters, and the call goes to the page object. A failing call (a lost
// server) answers {"error": ...}.
QString AnswerExternalCall(client::IWFWebBrowser& external, const QString& request);

// The name of the method a call asks for, as the page object spells it; empty when there is none.
QString ExternalCallMethod(const QString& request);
// The call's first argument as a text; empty when there is none.
QString ExternalCallText(const QString& request);

// True when the request is the script's probe; href receives the document's address.
bool IsExternalProbe(const QString& request, QString& href);
// The answer to the probe.
QString AnswerExternalProbe(bool granted);
// The answer to a call that is not served (the document gets no external object).
QString RefuseExternalCall(const QString& reason);

}  // namespace jov
