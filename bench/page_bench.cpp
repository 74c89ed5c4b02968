// The node page of a project with 1,000 nodes: GetHtmlFileEx (engine page XML, script lines, XSLT,
// writing the page) against xsltproc on the same page XML and style sheet, in the same run.
//   page_bench ENGINE_LIBRARY STYLE_SHEET_FOLDER [runs]
// Run it through run_page_bench.sh, which keeps settings and temp files in a scratch folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/plugin/PluginLibrary.h"
#include "platform/registry/Registry.h"
#include "server/com/NodePage.h"
#include "server/com/WFApplicationCom.h"
#include "server/engine/BrumkorDllTalk.h"
#include "shared/framework/JOVSettings.h"
#include "shared/templates/TemplateFile.h"

using namespace jov;

namespace {

const QString kBrowserId = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// 5 headlines x 4 panels x 50 nodes: check boxes (with attachments allowed), notes, option groups,
// commands and links, every second panel a status panel.
QByteArray Definition() {
  QByteArray xml = "<workflow name=\"Stort bokslut\">";
  int n = 0;
  for (int h = 0; h < 5; ++h) {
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fputs("usage: page_bench ENGINE_LIBRARY STYLE_SHEET_FOLDER [runs]\n", stderr);
    return 2;
  }
  const QString library = QString::fromLocal8Bit(argv[1]);
  const QString sheets = QString::fromLocal8Bit(argv[2]);
  const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 20;
  try {
    const QString work = QDir::temp().absoluteFilePath(QStringLiteral("page_bench"));
    QDir(work).removeRecursively();
    QDir().mkpath(work + "/templates");
    QDir().mkpath(work + "/datafiles");
    QFile::copy(sheets + "/processsupport.xsl", work + "/datafiles/processsupport.xsl");
    TJovCommonSettings::Init(QStringLiteral("Tessdal Lexfors"));
    TRegistry user;
    user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Common settings\\Paths"), true);
    user.WriteString(QStringLiteral("WorkflowTemplateFiles"), work + "/templates");
    user.WriteString(QStringLiteral("WorkflowDataFiles"), work + "/datafiles");

    QFile definition(work + "/Data.xml");
    if (!definition.open(QIODevice::WriteOnly) || definition.write(Definition()) < 0) return 1;
    definition.close();
    TTemplateFile writer(work + "/templates/Stort.wft", TTemplateFileMode::tfmWrite);
    writer.Metadata().Name = QStringLiteral("Stort");
    writer.Metadata().Description = QStringLiteral("Stort bokslut");
    writer.Metadata().TemplateType = QStringLiteral("WorkflowTemplate");
    writer.AddFileFromDisk(QStringLiteral("Data.xml"), definition.fileName());
    writer.WriteMetadata();
    writer.Finish();

    TBrumkorDllTalk::SetEngineFactoryForTesting([library] {
      auto lib = TPluginLibrary::Load(library);
      auto* engine = static_cast<IBrumkorObjectInterface*>(
          lib->CreateObject(kBrumkorClassId, kBrumkorObjectInterfaceId));
      return TBrumkorDllTalk::Engine(lib, engine);
    });
    TWFApplicationCom server;
    const QString id =
        server.NewProject(work + "/templates/Stort.wft", QStringLiteral("2024-01-01-2024-12-31"),
                          QStringLiteral("AB"), QStringLiteral("556000-0001"));
    server.SetCustomerName(id, QStringLiteral("Kund AB"));

    std::vector<double> ours;
    QString page;
    for (int i = 0; i < runs; ++i) {
      QElapsedTimer timer;
      timer.start();
      page = server.GetHtmlFileEx(id, kBrowserId, false, -1);
      ours.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      if (page.isEmpty()) {
        QString message;
        server.GetLastException(message);
        std::fprintf(stderr, "GetHtmlFileEx failed: %s\n", qPrintable(message));
        return 1;
      }
    }

    // The same page XML and parameters for xsltproc.
    const QString xml = work + "/page.xml";
    TBrumkorDllTalk::GetInstance().GetXml(id, xml, kBrowserId);
    const QStringList script = QStringList{nodepage::LoginLine(QStringLiteral("AB"))} +
                               nodepage::PanelLines(XmlDocument::ParseFile(xml));
    const QStringList arguments{"--nonet",
                                "--stringparam",
                                "active-user",
                                "Kund AB",
                                "--stringparam",
                                "active-application",
                                "556000-0001 - 2024-01-01-2024-12-31",
                                "--stringparam",
                                "template-name",
                                "Stort",
                                "--stringparam",
                                "project-name",
                                "",
                                "--stringparam",
                                "script-data",
                                script.join("\r\n") + "\r\n",
                                "--stringparam",
                                "template-description",
                                "Stort bokslut",
                                "--stringparam",
                                "showselected",
                                "true",
                                "--stringparam",
                                "shownotselected",
                                "true",
                                "--stringparam",
                                "shownotes",
                                "false",
                                "--stringparam",
                                "showhelptext",
                                "false",
                                "-o",
                                work + "/xsltproc.html",
                                work + "/datafiles/processsupport.xsl",
                                xml};
    std::vector<double> theirs;
    for (int i = 0; i < runs; ++i) {
      QElapsedTimer timer;
      timer.start();
      QProcess process;
      process.start(QStringLiteral("xsltproc"), arguments);
      if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        std::fprintf(stderr, "xsltproc failed: %s\n", process.readAllStandardError().constData());
        return 1;
      }
      theirs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const double a = Median(ours);
    const double b = Median(theirs);
    std::printf("page of 1000 nodes: %lld bytes (xsltproc %lld bytes)\n",
                static_cast<long long>(QFileInfo(page).size()),
                static_cast<long long>(QFileInfo(work + "/xsltproc.html").size()));
    std::printf("GetHtmlFileEx  median %.2f ms over %d runs (engine XML + XSLT + write)\n", a, runs);
    std::printf("xsltproc       median %.2f ms over %d runs (process, parse, XSLT, write)\n", b, runs);
    std::printf("ratio %.2f x\n", a / b);
    server.CloseProject(id);
    QDir(work).removeRecursively();
    return 0;
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
    return 1;
  }
}
