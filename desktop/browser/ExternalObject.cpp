/*
 * Lets a page call methods of a client::IWFWebBrowser as window.external, with window.prompt as
 * the channel. ExternalObjectScript makes a script that first sends a probe with the page's
 * address and defines window.external only when the answer's result is true. Each call then goes
 * through prompt under the marker as JSON {method, args}, and the reply text is decoded as JSON.
 * The other functions serve the answering side: IsExternalProbe tells a probe from a call,
 * AnswerExternalProbe grants or refuses, and AnswerExternalCall checks the method, argument count
 * and types against kMethods before calling the page object and replying with a result or an
 * error.
 */
#include "desktop/browser/ExternalObject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <exception>

#include "platform/Exception.h"
#include "platform/debuglog/DebugLog.h"

namespace jov {
namespace {

// The page object's methods with their parameters: "s" a text, "b" a Boolean.
struct Method {
  const char* name;
  // One letter per argument, so its length is the argument count that both the script and
  // AnswerExternalCall demand.
  const char* parameters;
};
// The script and Find look names up without regard to case, so no two entries may differ only in
// case. An entry with no branch in Call answers undefined.
constexpr std::array<Method, 9> kMethods{{
    {"OnClickStatusCheckbox", "sss"},
    {"OnClickCommand", "s"},
    {"OnClickLink", "s"},
    {"OnChangeNotes", "ss"},
    {"OnClickStatusRadioButton", "sss"},
    {"OnAddFile", "s"},
    {"OnShowFile", "s"},
    {"OnExpandNode", "sb"},
    {"OnDeleteFile", "s"},
}};

// The script, with %1 for the marker and %2 for the method table. Everything the page could
// replace later (prompt, JSON) is taken while the document is still empty.
const char kScript[] = R"JS((function () {
  "use strict";
  var marker = %1, table = %2;
  var ask = window.prompt.bind(window), encode = JSON.stringify, decode = JSON.parse;
  function send(request) {
    var reply = ask(marker, encode(request));
    return reply === null ? null : decode(reply);
  }
  var probe = send({probe: String(location.href)});
  if (!probe || probe.result !== true) return;
  var methods = Object.create(null);
  Object.keys(table).forEach(function (name) {
    var parameters = table[name];
    methods[name.toLowerCase()] = function () {
      if (arguments.length !== parameters.length)
        throw new TypeError("external." + name + " takes " + parameters.length + " arguments");
      var args = [];
      for (var i = 0; i < parameters.length; i++)
        args.push(parameters[i] === "b" ? Boolean(arguments[i]) : String(arguments[i]));
      var answer = send({method: name, args: args});
      if (!answer) throw new Error("external." + name + ": no answer");
      if ("error" in answer) throw new Error("external." + name + ": " + answer.error);
      return answer.result;
    };
  });
  function find(key) { return typeof key === "string" ? methods[key.toLowerCase()] : undefined; }
  var external = new Proxy(Object.create(null), {
    get: function (target, key) { return find(key); },
    has: function (target, key) { return find(key) !== undefined; },
    set: function () { return false; },
    deleteProperty: function () { return false; },
    defineProperty: function () { return false; }
  });
  Object.defineProperty(window, "external", {value: external, enumerable: true});
})();)JS";

// Compact JSON is the text prompt hands back to the script, which decodes it with JSON.parse.
QString Reply(const QJsonObject& answer) {
  return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// A linear search that ignores case, matching the script's lowercased lookup; for example,
// "onclicklink" finds OnClickLink. An empty or unknown name gives nullptr.
const Method* Find(const QString& name) {
  for (const Method& m : kMethods)
    if (name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0) return &m;
  return nullptr;
}

// Reached only after AnswerExternalCall has checked the count and the types, so text(i) and
// args.at(1) read values that exist. The name must be the table's exact spelling. The five void
// methods fall through to undefined; the three file methods turn their WordBool into a JSON
// Boolean, with nonzero as true.
QJsonValue Call(client::IWFWebBrowser& external, const QString& name, const QJsonArray& args) {
  const auto text = [&](int i) { return args.at(i).toString(); };
  const auto answer = [](client::WordBool value) { return QJsonValue(value != 0); };
  if (name == u"OnClickStatusCheckbox")
    external.OnClickStatusCheckbox(text(0), text(1), text(2));
  else if (name == u"OnClickCommand")
    external.OnClickCommand(text(0));
  else if (name == u"OnClickLink")
    external.OnClickLink(text(0));
  else if (name == u"OnChangeNotes")
    external.OnChangeNotes(text(0), text(1));
  else if (name == u"OnClickStatusRadioButton")
    external.OnClickStatusRadioButton(text(0), text(1), text(2));
  else if (name == u"OnAddFile")
    return answer(external.OnAddFile(text(0)));
  else if (name == u"OnShowFile")
    return answer(external.OnShowFile(text(0)));
  else if (name == u"OnExpandNode")
    external.OnExpandNode(text(0), client::ToWordBool(args.at(1).toBool()));
  else if (name == u"OnDeleteFile")
    return answer(external.OnDeleteFile(text(0)));
  return QJsonValue(QJsonValue::Undefined);  // no "result": the script gets undefined
}

}  // namespace

// The marker becomes a JS string literal by writing it as a one-element JSON array and cutting off
// the brackets: abc gives ["abc"], then "abc". The table becomes an object that maps each name to
// its parameter letters, such as "OnExpandNode":"sb".
QString ExternalObjectScript(const QString& marker) {
  QJsonObject table;
  for (const Method& m : kMethods) table.insert(QLatin1String(m.name), QLatin1String(m.parameters));
  const QString markerLiteral =
      QString::fromUtf8(QJsonDocument(QJsonArray{marker}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
  return QString::fromUtf8(kScript).arg(
      markerLiteral, QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact)));
}

// Gives the table's spelling of the requested method, or empty when the request is not JSON, has
// no method, or names none in kMethods.
QString ExternalCallMethod(const QString& request) {
  const Method* method =
      Find(QJsonDocument::fromJson(request.toUtf8()).object().value(QStringLiteral("method")).toString());
  return method == nullptr ? QString() : QString::fromLatin1(method->name);
}

// Gives the first argument as text; it is empty when there is no first argument or it is not a
// string.
QString ExternalCallText(const QString& request) {
  return QJsonDocument::fromJson(request.toUtf8())
      .object()
      .value(QStringLiteral("args"))
      .toArray()
      .at(0)
      .toString();
}

// A request is a probe exactly when it has a "probe" key; href is written only in that case.
bool IsExternalProbe(const QString& request, QString& href) {
  const QJsonObject object = QJsonDocument::fromJson(request.toUtf8()).object();
  if (!object.contains(QStringLiteral("probe"))) return false;
  href = object.value(QStringLiteral("probe")).toString();
  return true;
}

// The script defines window.external only when result is exactly true, so passing false leaves the
// page without it.
QString AnswerExternalProbe(bool granted) { return Reply({{QStringLiteral("result"), granted}}); }

// The script throws as soon as "error" is present, so the page never receives the false result.
QString RefuseExternalCall(const QString& reason) {
  return Reply({{QStringLiteral("error"), reason}, {QStringLiteral("result"), false}});
}

QString AnswerExternalCall(client::IWFWebBrowser& external, const QString& request) {
  const QJsonObject object = QJsonDocument::fromJson(request.toUtf8()).object();
  const Method* method = Find(object.value(QStringLiteral("method")).toString());
  const QJsonArray args = object.value(QStringLiteral("args")).toArray();
  if (method == nullptr) return RefuseExternalCall(QStringLiteral("no such method"));
  const QLatin1String parameters(method->parameters);
  // Counts must match exactly, the same rule the script enforces before it sends.
  if (args.size() != parameters.size())
    return RefuseExternalCall(QStringLiteral("wrong number of arguments"));
  for (qsizetype i = 0; i < args.size(); ++i) {
    // Each value is checked against its letter: "b" needs a JSON Boolean, and any other letter
    // needs a string. The message counts arguments from 1.
    if (parameters[i] == 'b' ? !args.at(i).isBool() : !args.at(i).isString())
      return RefuseExternalCall(QStringLiteral("wrong type of argument %1").arg(i + 1));
  }
  // The table's spelling is passed on because Call compares names exactly.
  const QString name = QLatin1String(method->name);
  // An exception from the page object becomes an error reply written to the debug log, so it does
  // not propagate to the caller.
  try {
    return Reply({{QStringLiteral("result"), Call(external, name, args)}});
  } catch (const std::exception& e) {
    OutputDebugString(QStringLiteral("window.external.%1 failed: %2").arg(name, QString::fromUtf8(e.what())));
    return RefuseExternalCall(QString::fromUtf8(e.what()));
  }
}

}  // namespace jov
