#pragma once

#include <QString>
#include <memory>

#include "platform/Exception.h"

namespace jov {

JOV_DECLARE_EXCEPTION(EJOVSettingsException, Exception);

// "#" doubled, then "\" replaced by "#0".
QString EscapeSettingsName(const QString& name);

class TJOVSettingsImpl;

// Per-program settings under HKEY_CURRENT_USER\Software\<Company>\<Product>\SingleUser\<Section>,
// defaults from MASTER.INI in the program folder, with a read cache.
class TJOVSettings {
 public:
  static void Init(const QString& company, const QString& product);
  // Raises EJOVSettingsException before Init.
  static TJOVSettings& GetInstance();

  bool ReadBool(const QString& section, const QString& name, bool defaultValue, bool escape = false);
  int ReadInteger(const QString& section, const QString& name, int defaultValue, bool escape = false);
  QString ReadString(const QString& section, const QString& name, const QString& defaultValue,
                     bool escape = false);
  void WriteBool(const QString& section, const QString& name, bool value, bool escape = false);
  void WriteInteger(const QString& section, const QString& name, int value, bool escape = false);
  void WriteString(const QString& section, const QString& name, const QString& value, bool escape = false);
  void WriteSectionVersion(const QString& section, bool escape = false);
  void SetCacheEnabled(bool enabled);

  QString Company() const;
  QString Product() const;

  ~TJOVSettings();

 private:
  TJOVSettings(const QString& company, const QString& product);
  std::unique_ptr<TJOVSettingsImpl> impl_;
};

// Read-only settings of all the publisher's programs: Software\<Company>\Common settings\<Section>,
// the current user first, then the machine.
class TJovCommonSettings {
 public:
  static void Init(const QString& company);
  // Raises EJOVSettingsException before Init.
  static TJovCommonSettings& GetInstance();
  static bool IsInitialized();

  QString ReadString(const QString& section, const QString& name, const QString& defaultValue,
                     bool escape = false);
  QString Company() const { return company_; }

 private:
  explicit TJovCommonSettings(const QString& company) : company_(company) {}
  QString company_;
};

// Single values directly under the root of HKEY_CURRENT_USER. Registry errors propagate.
QString ReadApplicationString(const QString& name, const QString& defaultValue, bool escape = false);
bool ReadApplicationBool(const QString& name, bool defaultValue, bool escape = false);
void WriteApplicationString(const QString& name, const QString& value, bool escape = false);
void WriteApplicationBool(const QString& name, bool value, bool escape = false);

}  // namespace jov
