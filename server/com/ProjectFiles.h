#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <list>
#include <memory>

#include "shared/documents/ExternalDocument.h"

namespace jov {

// One project file in use by an application object: the file, the temporary file that carries
// its user data to and from the engine, its external documents and every project file id the
// engine gave it. The file is locked while the lock count is above 0.
class TProjectFile {
 public:
  // FileName is the project file's absolute path: the key the project list compares exactly. A new
  // project has no file until its first save: its record has an empty FileName, locks nothing and
  // holds its documents until that save takes them along.
  explicit TProjectFile(QString fileName);
  // Unlocks the file when it is still locked and deletes the temporary user data and the temp files
  // it keeps; never raises.
  ~TProjectFile();
  TProjectFile(const TProjectFile&) = delete;
  TProjectFile& operator=(const TProjectFile&) = delete;

  // The first opening locks the file (a record without a file counts only); a lock that fails
  // leaves the count as it was.
  void IncLockCount();
  // The last closing unlocks the file and deletes the temporary user data; 0 stays 0.
  void DecLockCount();
  int LockCount() const { return lockCount_; }

  // The ids of the file's openings, each once, without regard to case. An id leaves with its
  // opening's close. The opener (its client) counts as having read the document list.
  void AddId(const QString& id, const QString& opener);
  void RemoveId(const QString& id);
  bool HasId(const QString& id) const;
  const QStringList& Ids() const { return ids_; }

  // The first document linked to a page node under that file id (compared exactly), or nullptr.
  TExternalDocument* FindNodeLink(const QString& FileId) const;
  // Opens that document when it exists; false when there is none or its linked file is missing.
  bool OpenExternalDocument(const QString& FileId);
  // Removes and frees that document; false when there is none.
  bool DeleteExternalDocument(const QString& FileId);

  // A temp file handed to the engine or a client for this project, which another program may still
  // read after the call: it goes with the record.
  void KeepTempFile(const QString& path) { tempFiles_.append(path); }
  const QStringList& TempFiles() const { return tempFiles_; }

  // Every change of the document list counts, so that a reader that hands back a whole list is
  // refused when the list changed after it last read it: its list would drop that change. A reader
  // is a client with an id: programs that act with one id (a sibling with the desktop's) each read
  // for themselves.
  void DocumentsChanged() { ++documentsVersion_; }
  void DocumentsRead(const QString& reader, const QString& id);
  bool ReadCurrentDocuments(const QString& reader, const QString& id) const;
  // The readers whose last read of the list under that id is current.
  QStringList CurrentReaders(const QString& id) const;

  const QString FileName;
  QString DataFileName;
  TExternalDocumentManager Documents{false};

 private:
  int lockCount_ = 0;
  QStringList ids_;  // sorted without regard to case
  quint64 documentsVersion_ = 0;
  QHash<QPair<QString, QString>, quint64> documentsRead_;  // by the reader and the id in upper case
  QStringList tempFiles_;
};

// The metadata that ties a document to a page node: the document element "workflow_externalDoc"
// with the children "file-id" (the engine's id of the link) and "node-id".
namespace nodelink {
bool IsNodeLink(const TExternalDocument& document);
QString FileId(const TExternalDocument& document);
QString NodeId(const TExternalDocument& document);
void SetFileId(TExternalDocument& document, const QString& fileId);
}  // namespace nodelink

// The project file ids an application object gave out and that are not closed yet, each with the
// client that asked for it: an id is one opening, and it ends with its client.
class TOpenings {
 public:
  void Add(const QString& id, const QString& client);
  void Remove(const QString& id);
  bool Contains(const QString& id) const;
  // The client that made the opening; empty for an unknown id and for calls from inside the process.
  QString ClientOf(const QString& id) const;
  // The id as it was given out, for an id named in any case; an unknown id as it is.
  QString Spelling(const QString& id) const;
  QStringList IdsOf(const QString& client) const;
  QStringList Ids() const;

 private:
  struct TOpening {
    QString id;  // as the engine gave it
    QString client;
  };
  QHash<QString, TOpening> items_;  // by the id in upper case
};

// The project files of one application object, in the order they were added.
class TProjectList {
 public:
  // The absolute, cleaned form of a file name: two names that differ in case are two files.
  static QString FileKey(const QString& fileName);

  // nullptr for the empty name: a new project's record is found by its id only.
  TProjectFile* FindByFileName(const QString& fileName) const;
  TProjectFile* FindById(const QString& id) const;
  TProjectFile& Append(std::unique_ptr<TProjectFile> record);
  // Frees the record.
  void Remove(const TProjectFile* record);
  int Count() const { return static_cast<int>(items_.size()); }
  QList<const TProjectFile*> Records() const;

 private:
  std::list<std::unique_ptr<TProjectFile>> items_;
};

}  // namespace jov
