/*
 * Compiles and runs XSL style sheets with libxslt under fixed restrictions. InstallSafeLoader
 * replaces libxslt's process-wide document loader once with SafeLoader, which strips DTD and
 * entity options and adds NONET before calling the saved default; LoadFile and Transform both
 * install it before any work. LoadFile parses the file through XmlDocument and gives the tree to
 * libxslt; Transform builds a context per call whose security preferences forbid writes and
 * network use. In both, ScopedErrors routes libxslt's messages into an ErrorCollector, whose text
 * ends up in the EXmlError.
 */
#include "platform/xml/Xslt.h"

#include <libxml/parser.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace jov {
namespace {

// The default loader saved before SafeLoader replaces it; SafeLoader forwards every request to it.
xsltDocLoaderFunc originalLoader = nullptr;

// Documents that style sheets include, import or read with document(): no network, no DTD, no
// entity expansion.
xmlDocPtr SafeLoader(const xmlChar* uri, xmlDictPtr dict, int options, void* ctxt, xsltLoadType type) {
  // Whatever the caller asked for, entity substitution and DTD loading, attributes and validation
  // are cleared.
  options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID);
  options |= XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
  return originalLoader(uri, dict, options, ctxt, type);
}

void InstallSafeLoader() {
  static std::once_flag once;
  // call_once installs once even for concurrent first calls, and keeps a second install from
  // saving SafeLoader as the original, which would make it call itself.
  std::call_once(once, [] {
    originalLoader = xsltDocDefaultLoader;
    xsltSetLoaderFunc(SafeLoader);
  });
}

struct SecurityDeleter {
  void operator()(xsltSecurityPrefs* prefs) const { xsltFreeSecurityPrefs(prefs); }
};
struct ContextDeleter {
  void operator()(xsltTransformContext* ctxt) const { xsltFreeTransformContext(ctxt); }
};
struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::unique_ptr<xsltSecurityPrefs, SecurityDeleter> NoWritesNoNetwork() {
  std::unique_ptr<xsltSecurityPrefs, SecurityDeleter> prefs(xsltNewSecurityPrefs());
  if (!prefs) throw EXmlError(QStringLiteral("Cannot create the XSLT security settings"));
  // Only writing and network access are forbidden; reading local files stays allowed.
  for (const xsltSecurityOption option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
    xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid);
  return prefs;
}

// libxslt reports through a generic handler; the texts are collected for the exception.
struct ErrorCollector {
  QString text;
  static void Collect(void* self, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Each message is cut to 1023 bytes; every call appends, so several messages accumulate in
    // order.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    static_cast<ErrorCollector*>(self)->text += QString::fromUtf8(buffer);
  }
  QString Message(const QString& fallback) const {
    const QString trimmed = text.trimmed();
    // No collected text gives the fallback; long text is cut to 2000 characters.
    return trimmed.isEmpty() ? fallback : trimmed.left(2000);
  }
};

// Routes libxslt's messages into the collector for the lifetime of this object.
class ScopedErrors {
 public:
  explicit ScopedErrors(ErrorCollector& collector) {
    xsltSetGenericErrorFunc(&collector, &ErrorCollector::Collect);
  }
  // The handler is process-wide, so it is cleared when the scope ends instead of being left
  // pointing at a destroyed collector.
  ~ScopedErrors() { xsltSetGenericErrorFunc(nullptr, nullptr); }
  ScopedErrors(const ScopedErrors&) = delete;
  ScopedErrors& operator=(const ScopedErrors&) = delete;
};

}  // namespace

XsltStylesheet XsltStylesheet::LoadFile(const QString& path) {
  InstallSafeLoader();
  // Read and parse failures raise from ParseFile before libxslt's messages are routed.
  XmlDocument source = XmlDocument::ParseFile(path);
  ErrorCollector errors;
  const ScopedErrors route(errors);
  // Released because a successful xsltParseStylesheetDoc owns the tree from then on.
  xmlDoc* raw = source.Release();
  xsltStylesheet* style = xsltParseStylesheetDoc(raw);
  if (style == nullptr) {
    xmlFreeDoc(raw);  // not taken over when compiling fails
    throw EXmlError(QStringLiteral("The style sheet %1 is not valid: %2")
                        .arg(path, errors.Message(QStringLiteral("it could not be compiled"))));
  }
  if (style->errors > 0) {
    // A sheet that compiled with errors is refused; freeing the sheet frees its tree as well.
    xsltFreeStylesheet(style);
    throw EXmlError(QStringLiteral("The style sheet %1 is not valid: %2")
                        .arg(path, errors.Message(QStringLiteral("it could not be compiled"))));
  }
  return XsltStylesheet(style);
}

XsltStylesheet::~XsltStylesheet() {
  if (style_) xsltFreeStylesheet(style_);
}

XsltStylesheet::XsltStylesheet(XsltStylesheet&& other) noexcept
    : style_(std::exchange(other.style_, nullptr)) {}

XsltStylesheet& XsltStylesheet::operator=(XsltStylesheet&& other) noexcept {
  if (this != &other) {
    if (style_) xsltFreeStylesheet(style_);
    style_ = std::exchange(other.style_, nullptr);
  }
  return *this;
}

QByteArray XsltStylesheet::Transform(const XmlDocument& input, const Parameters& parameters) const {
  if (!style_ || !input.Raw()) throw EXmlError(QStringLiteral("Nothing to transform"));
  InstallSafeLoader();
  ErrorCollector errors;
  const ScopedErrors route(errors);

  std::unique_ptr<xsltTransformContext, ContextDeleter> ctxt(xsltNewTransformContext(style_, input.Raw()));
  if (!ctxt) throw EXmlError(QStringLiteral("Cannot create an XSLT transformation"));
  const auto prefs = NoWritesNoNetwork();
  xsltSetCtxtSecurityPrefs(prefs.get(), ctxt.get());
  // These options apply to documents the transformation loads itself, for example through
  // document().
  ctxt->parserOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

  // Names and values as UTF-8, kept alive while libxslt reads them; the list ends with a null.
  std::vector<QByteArray> texts;
  // texts owns the UTF-8 bytes that list points into and outlives the transformation; pairs
  // ("a","1") and ("b","x") give a, 1, b, x, null.
  texts.reserve(static_cast<size_t>(parameters.size()) * 2);
  std::vector<const char*> list;
  for (const auto& [name, value] : parameters) {
    texts.push_back(name.toUtf8());
    list.push_back(texts.back().constData());
    texts.push_back(value.toUtf8());
    list.push_back(texts.back().constData());
  }
  list.push_back(nullptr);
  // xsltQuoteUserParams hands each value over as a string literal.
  if (xsltQuoteUserParams(ctxt.get(), list.data()) != 0)
    throw EXmlError(QStringLiteral("The style sheet parameters were refused: %1")
                        .arg(errors.Message(QStringLiteral("?"))));

  std::unique_ptr<xmlDoc, DocDeleter> result(
      xsltApplyStylesheetUser(style_, input.Raw(), nullptr, nullptr, nullptr, ctxt.get()));
  // A returned document is refused unless the context also finished in XSLT_STATE_OK.
  if (!result || ctxt->state != XSLT_STATE_OK)
    throw EXmlError(
        QStringLiteral("The transformation failed: %1").arg(errors.Message(QStringLiteral("no result"))));

  xmlChar* buffer = nullptr;
  int size = 0;
  // Serialised with the sheet's output settings; the libxml2 buffer is copied and then freed.
  if (xsltSaveResultToString(&buffer, &size, result.get(), style_) != 0)
    throw EXmlError(QStringLiteral("The transformation's result could not be written"));
  QByteArray out(reinterpret_cast<const char*>(buffer), size);
  xmlFree(buffer);
  return out;
}

}  // namespace jov
