#pragma once

#include <QDate>
#include <QString>
#include <memory>

namespace jov {

// The identity-number rules of one country: personal and organisation numbers in one or more
// numbered formats (from 1). Validation never raises; a failure gives False.
class ISsnRules {
 public:
  virtual ~ISsnRules() = default;

  virtual int Reserved() const = 0;
  virtual QString CountryName() const = 0;
  virtual bool CanConvert(int fromFormat, int toFormat) const = 0;
  virtual int FormatCount() const = 0;
  // The display mask of a format; empty for an unknown format.
  virtual QString FormatMask(int format) const = 0;
  virtual int MaxLength(int format) const = 0;
  // Checks the number as the format; on success rewrites it in that format's normalised form.
  // On failure a country's rules leave it empty; the stub rule sets leave it as it was.
  virtual bool Validate(QString& number, int format) const = 0;
  // Tries the formats in order; on success the number is normalised and format is the one that
  // validated. On failure format is 0 and the number as after Validate.
  virtual bool ValidateAny(QString& number, int& format) const = 0;
  virtual bool IsOrganisation(const QString& number, int format) const = 0;
  // 1 for a valid personal number whose gender digit is odd, otherwise 0.
  virtual int Gender(const QString& number, int format) const = 0;
  // The birth date coded in a personal number; on failure date becomes null and the result False.
  virtual bool BirthDate(const QString& number, int format, QDate& date) const = 0;
  // The number rewritten in another format; empty when that cannot be done.
  virtual QString Convert(int fromFormat, const QString& number, int toFormat) const = 0;
  // Every character that may be typed into a number.
  virtual QString ValidChars() const = 0;
  // The Windows locale id the rules serve (1053 Sweden, 1044 Norway, ...).
  virtual int LocaleId() const = 0;
};

using ISsnRulesPtr = std::shared_ptr<const ISsnRules>;

// What every rule set shares: the reserved slot and trying each format in turn.
class TSsnRulesBase : public ISsnRules {
 public:
  int Reserved() const override { return 0; }
  bool ValidateAny(QString& number, int& format) const override;
};

}  // namespace jov
