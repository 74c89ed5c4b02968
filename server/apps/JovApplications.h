#pragma once

#include <QString>
#include <memory>

#include "shared/framework/SortedObjectList.h"

namespace jov {

// One program of the office that the server can start for a page command, named by the
// application name that commands and clients use.
class TJovAppInfo {
 public:
  explicit TJovAppInfo(QString name) : Name(std::move(name)) {}
  virtual ~TJovAppInfo() = default;
  TJovAppInfo(const TJovAppInfo&) = delete;
  TJovAppInfo& operator=(const TJovAppInfo&) = delete;

  // Starts the program; false when it is not installed. A program that cannot be started raises.
  virtual bool Start(const QString& parameter) = 0;

  const QString Name;
};

// A row made only to look a name up.
class TSearchJovAppInfo : public TJovAppInfo {
 public:
  using TJovAppInfo::TJovAppInfo;
  bool Start(const QString&) override { return false; }
};

// The table of the programs the server knows how to start, ordered by name without regard to case.
class TJovApplications {
 public:
  TJovApplications();
  // The row of that name (case does not matter), or nullptr.
  TJovAppInfo* Find(const QString& name) const;
  // Adds a row; a name that is there already raises.
  void Add(std::unique_ptr<TJovAppInfo> row);
  int Count() const { return list_.GetCount(); }

  static int CompareAppInfo(const TJovAppInfo& a, const TJovAppInfo& b);

 private:
  void RegisterApplications();
  TSortedObjectList<TJovAppInfo> list_;
};

// The process's table, made with its rows on first use.
TJovApplications& JovApplications();

// Starts the program of that application name; false for an unknown name or a program that is
// not registered. A registered program that cannot be started raises the system error.
bool StartApplication(const QString& name, const QString& parameter);

}  // namespace jov
