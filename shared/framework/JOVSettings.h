#pragma once

#include <QString>
#include <memory>

#include "platform/Exception.h"

namespace jov {

JOV_DECLARE_EXCEPTION(EJOVSettingsException, Exception);

// "#" doubled, then "\" replaced by "#0".
QString EscapeSettingsName(const QString& name);

class TJOVSettingsImpl;
class TJovCommonSettingsImpl;

// Per-program settings under HKEY_CURRENT_USER\Software\<Company>\<Product>\SingleUser\<Section>,
// defaults from MASTER.INI in the program folder, with a read cache. Registry failures are
// swallowed: reads give the default, a failed write is lost (and noted in the debug log).
class TJOVSettings {
 public:
  static void Init(const QString& company, const QString& product);
  // As Init, with the defaults file given explicitly (tests).
  static void Init(const QString& company, const QString& product, const QString& iniFileName);
  // Raises EJOVSettingsException before Init.
  static TJOVSettings& GetInstance();
  // Frees the instance, as at program end.
  static void Finalize();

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
  TJOVSettings(const QString& company, const QString& product, const QString& iniFileName);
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
  // Frees the instance, as at program end.
  static void Finalize();

  QString ReadString(const QString& section, const QString& name, const QString& defaultValue,
                     bool escape = false);
  QString Company() const;

  ~TJovCommonSettings();

 private:
  explicit TJovCommonSettings(const QString& company);
  std::unique_ptr<TJovCommonSettingsImpl> impl_;
};

// Single values directly under the root of HKEY_CURRENT_USER. Registry errors propagate
// (ERegistryException, e.g. for a value of another type); no cache, no defaults file.
QString ReadApplicationString(const QString& name, const QString& defaultValue, bool escape = false);
bool ReadApplicationBool(const QString& name, bool defaultValue, bool escape = false);
void WriteApplicationString(const QString& name, const QString& value, bool escape = false);
void WriteApplicationBool(const QString& name, bool value, bool escape = false);

}  // namespace jov
