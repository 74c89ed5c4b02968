#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <vector>

#include "platform/Exception.h"
#include "shared/templates/TemplateFile.h"

// What several benchmarks share: a large workflow and its template, and the median of timings.
namespace jov::bench {

// 4 panels of 50 nodes to a headline: check boxes (with attachments allowed), notes, option groups,
// commands and links, every second panel a status panel.
inline QByteArray LargeDefinition(int nodes = 1000) {
  QByteArray xml = "<workflow name=\"Stort bokslut\">";
  int n = 0;
  for (int h = 0; h < std::max(1, nodes / 200); ++h) {
    xml += "<headline id=\"h" + QByteArray::number(h) + "\" title=\"Del " + QByteArray::number(h + 1) + "\">";
    for (int p = 0; p < 4; ++p) {
      xml += "<panel id=\"p" + QByteArray::number(h * 4 + p) + "\" type=\"" + QByteArray(p % 2 ? "2" : "1") +
             "\" title=\"Avsnitt " + QByteArray::number(p + 1) + "\">";
      for (int i = 0; i < 50; ++i, ++n) {
        const QByteArray id = QByteArray::number(n);
        switch (i % 10) {
          case 7:
            xml += "<note id=\"n" + id + "\" text=\"Anteckningar " + id + "\"/>";
            break;
          case 8:
            xml += "<radiogroup id=\"r" + id + "\" text=\"Val " + id +
                   "\"><option value=\"ja\" text=\"Ja\"/><option value=\"nej\" text=\"Nej\"/></radiogroup>";
            break;
          case 9:
            xml += i % 20 == 9 ? "<command id=\"k" + id + "\" text=\"Öppna " + id +
                                     "\" program=\"TessdalRavelin\" command=\"OpenYear\"/>"
                               : "<link id=\"l" + id + "\" text=\"Länk " + id +
                                     "\" url=\"https://example.se/" + id + "\"/>";
            break;
          default:
            xml += "<checkbox id=\"c" + id + "\" text=\"Kontroll nummer " + id +
                   " är gjord\" help=\"Hjälptext för kontroll " + id + "\" files=\"true\"/>";
        }
      }
      xml += "</panel>";
    }
    xml += "</headline>";
  }
  return xml + "</workflow>";
}

// The large workflow packed as the template "Stort" into templateFile; its definition is written
// to definitionFile on the way. Raises when a file cannot be written.
inline void WriteLargeTemplate(const QString& templateFile, const QString& definitionFile, int nodes = 1000) {
  QFile definition(definitionFile);
  if (!definition.open(QIODevice::WriteOnly) || definition.write(LargeDefinition(nodes)) < 0)
    throw Exception(QStringLiteral("Cannot write ") + definitionFile);
  definition.close();
  TTemplateFile writer(templateFile, TTemplateFileMode::tfmWrite);
  writer.Metadata().Name = QStringLiteral("Stort");
  writer.Metadata().Description = QStringLiteral("Stort bokslut");
  writer.Metadata().TemplateType = QStringLiteral("WorkflowTemplate");
  writer.AddFileFromDisk(QStringLiteral("Data.xml"), definitionFile);
  writer.WriteMetadata();
  writer.Finish();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace jov::bench
