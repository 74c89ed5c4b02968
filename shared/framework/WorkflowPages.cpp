/*
 * Decides from file names and the common setting which files in the workflow data-files folder are
 * page files. InPageFolder checks that a path lies directly in that folder, IsBrowserId limits the
 * id part, and the two suffixes are used both to build names and to strip them.
 * RemoveStalePageFiles lists the folder and deletes the GUID-named page files owned by this user.
 */
#include "shared/framework/WorkflowPages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shared/framework/GuidText.h"
#include "shared/framework/JOVSettings.h"

namespace jov {
namespace {

const QString kScreenSuffix = QStringLiteral("res.html");
const QString kPrintSuffix = QStringLiteral("printres.html");

bool IsPlainName(const QString& text) {
  // The 64-character cap and the letters-and-digits set keep a plain name from holding '/', '.' or
  // any other path part.
  if (text.isEmpty() || text.size() > 64) return false;
  for (const QChar c : text) {
    const bool letterOrDigit =
        (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (!letterOrDigit) return false;
  }
  return true;
}

// The folder a file lies directly in, and the folder of the pages, both cleaned; empty when either
// is unknown or the path is relative.
bool InPageFolder(const QString& path, QString& fileName) {
  const QString folder = WorkflowDataFilesFolder();
  if (folder.isEmpty() || !QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(folder)) return false;
  const QFileInfo file(QDir::cleanPath(path));
  fileName = file.fileName();
  // file.path() is the parent of the cleaned path, so "/d/sub/xres.html" fails for the folder
  // "/d/"; cleanPath also drops the folder's trailing '/'.
  return file.path() == QDir::cleanPath(folder);
}

}  // namespace

QString WorkflowDataFilesFolder() {
  QString folder = TJovCommonSettings::GetInstance().ReadString(
      QStringLiteral("Paths"), QStringLiteral("WorkflowDataFiles"), QString());
  if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
  return folder;
}

bool IsBrowserId(const QString& text) {
  // Braces are accepted only around a GUID, so "{PrintOut}" fails.
  if (text.startsWith(u'{') && text.endsWith(u'}')) return IsGuidText(text.mid(1, text.size() - 2));
  return IsGuidText(text) || IsPlainName(text);
}

QString ScreenPageFileName(const QString& browserId) { return browserId + kScreenSuffix; }
QString PrintPageFileName(const QString& browserId) { return browserId + kPrintSuffix; }

bool IsWorkflowPageFile(const QString& path) {
  QString name;
  if (!InPageFolder(path, name)) return false;
  for (const QString& suffix : {kPrintSuffix, kScreenSuffix}) {
    if (name.endsWith(suffix) && IsBrowserId(name.chopped(suffix.size()))) return true;
  }
  return false;
}

void RemoveStalePageFiles() {
  const QString folder = WorkflowDataFilesFolder();
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return;
  const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QString& name : names) {
    // Only the names the views give (a plain name could be one of the user's own files).
    QString id;
    // printres.html is tested first because the break keeps the first match, and
    // "{G}printres.html" stripped of res.html would leave "{G}print", which is no GUID.
    for (const QString& suffix : {kPrintSuffix, kScreenSuffix}) {
      if (name.endsWith(suffix)) {
        id = name.chopped(suffix.size());
        break;
      }
    }
    if (id.startsWith(u'{') && id.endsWith(u'}')) id = id.mid(1, id.size() - 2);
    if (!IsGuidText(id)) continue;
    const QByteArray path = QFile::encodeName(folder + name);
    struct stat st {};
    // lstat does not follow links, so a link with a page name is left alone; only regular files
    // owned by the effective user are unlinked.
    if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      ::unlink(path.constData());
  }
}

bool IsPageFileOf(const QString& path, const QString& browserId) {
  QString name;
  return IsBrowserId(browserId) && InPageFolder(path, name) &&
         (name == ScreenPageFileName(browserId) || name == PrintPageFileName(browserId));
}

}  // namespace jov
