#include "shared/framework/QtLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/languages/LanguageList.h"
#include "shared/framework/ResourceModules.h"

namespace jov {

namespace {

// Qt's texts as the satellite gives them; an empty answer lets the next catalogue try.
class SatelliteQtTexts : public QTranslator {
 public:
  bool isEmpty() const override { return false; }

  QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (context == nullptr || sourceText == nullptr) return {};
    const TModuleHandle module = TModuleList::GetInstance().ResourceModule();
    if (!module) return {};
    // A satellite line holds one line of text, and its name ends at the first "=" and is trimmed.
    QByteArray source(sourceText);
    source.replace('\n', "\\n");
    const QByteArray id = (QByteArrayLiteral("Qt:") + context + ':' + source).trimmed();
    return module->Text(id.constData()).value_or(QString());
  }
};

}  // namespace

QtLanguage::QtLanguage(quint32 lcid) {
  const TModuleHandle module = TModuleList::GetInstance().ResourceModule();
  const QString localeName = languages::LocaleName(lcid);
  if (!module || !module->IsSatellite() || localeName.isEmpty()) return;
  active_ = true;
  const QLocale locale(localeName);
  QLocale::setDefault(locale);
  // Without Qt's catalogue the satellite's lines still give what they hold.
  auto catalogue = std::make_unique<QTranslator>();
  if (catalogue->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(catalogue.get()))
    catalogue_ = std::move(catalogue);
  // Installed last, asked first.
  satelliteTexts_ = std::make_unique<SatelliteQtTexts>();
  QCoreApplication::installTranslator(satelliteTexts_.get());
}

QtLanguage::~QtLanguage() {
  if (!active_) return;
  for (const auto& translator : {satelliteTexts_.get(), catalogue_.get()})
    if (translator != nullptr) QCoreApplication::removeTranslator(translator);
  QLocale::setDefault(previousLocale_);
}

}  // namespace jov
