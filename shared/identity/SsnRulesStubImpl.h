#pragma once

#include "shared/identity/SsnRules.h"

namespace jov {

// A rule set that knows no format: nothing validates and nothing converts.
class TSsnRulesStub : public ISsnRules {
 public:
  int Reserved() const override { return 0; }
  bool CanConvert(int, int) const override { return false; }
  int FormatCount() const override { return 0; }
  QString FormatMask(int) const override { return {}; }
  int MaxLength(int) const override { return 0; }
  bool Validate(QString&, int) const override { return false; }
  // Leaves the number as it was; format becomes 0 like every failed validation.
  bool ValidateAny(QString&, int& format) const override {
    format = 0;
    return false;
  }
  bool IsOrganisation(const QString&, int) const override { return false; }
  int Gender(const QString&, int) const override { return 0; }
  bool BirthDate(const QString&, int, QDate& date) const override {
    date = QDate();
    return false;
  }
  QString Convert(int, const QString& number, int) const override { return number; }
  QString ValidChars() const override { return {}; }
};

// The Netherlands: no rules yet.
class TSsnRulesNLDImpl : public TSsnRulesStub {
 public:
  QString CountryName() const override { return QStringLiteral("Dutch"); }
  int LocaleId() const override { return 1043; }
};

// The United States: no rules yet.
class TSsnRulesENUImpl : public TSsnRulesStub {
 public:
  QString CountryName() const override { return QStringLiteral("English US"); }
  int LocaleId() const override { return 1033; }
};

}  // namespace jov
