#pragma once

#include <QBuffer>
#include <QString>
#include <utility>
#include <vector>

#include "shared/storage/JOVZipFile.h"
#include "shared/templates/TemplateFile.h"

namespace jov::test {

// What a fixture template says about itself; setters chain: Fixture("Plan").Law("Type=Tax").
struct FixtureTemplate {
  explicit FixtureTemplate(QString d) : description(std::move(d)) {}
  FixtureTemplate& State(TTemplateState s) {
    state = s;
    return *this;
  }
  FixtureTemplate& Name(QString n) {
    name = std::move(n);
    return *this;
  }
  FixtureTemplate& Type(QString t) {
    type = std::move(t);
    return *this;
  }
  FixtureTemplate& Law(QString l) {
    law = std::move(l);
    return *this;
  }
  FixtureTemplate& AppVersion(QString v) {
    appVersion = std::move(v);
    return *this;
  }

  QString description;
  TTemplateState state = TTemplateState::User;
  QString name;  // the description when empty
  QString type = QStringLiteral("WorkflowTemplate");
  QString law;
  QString appVersion;
};
inline FixtureTemplate Fixture(QString description) { return FixtureTemplate(std::move(description)); }

// A single template written by the template code itself, with "Data.xml" holding data.
inline QString MakeTemplate(const QString& path, const FixtureTemplate& fixture,
                            const QByteArray& data = QByteArrayLiteral("<workflow/>")) {
  TTemplateFile file(path, TTemplateFileMode::tfmWrite);
  TTemplateMetadata& m = file.Metadata();
  m.Description = fixture.description;
  m.Name = fixture.name.isEmpty() ? fixture.description : fixture.name;
  m.State = fixture.state;
  m.TemplateType = fixture.type;
  m.LawOfTemplate = fixture.law;
  m.AppVersion = fixture.appVersion;
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  file.AddFile(QStringLiteral("Data.xml"), buffer);
  file.WriteMetadata();
  file.Finish();
  return path;
}

// A zip archive with exactly these items, for files the template code would never write.
inline QString MakeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& items) {
  auto zip = CreateZipFile();
  zip->Open(path, false);
  for (const auto& [name, bytes] : items) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    zip->AddStream(buffer, name);
  }
  zip->Close();
  return path;
}

// The names of an archive's items in stored order.
inline QStringList ZipItems(const QString& path) {
  auto zip = CreateZipFile();
  zip->Open(path, true);
  QStringList names;
  for (int i = 0; i < zip->get_Count(); ++i) names.append(zip->get_Entry(i)->GetName());
  zip->Close();
  return names;
}

inline QByteArray ZipItem(const QString& path, const QString& name) {
  auto zip = CreateZipFile();
  zip->Open(path, true);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  zip->ExtractToStream(buffer, name);
  return buffer.data();
}

}  // namespace jov::test
