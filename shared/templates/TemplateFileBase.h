#pragma once

#include <QIODevice>
#include <QString>
#include <memory>

#include "shared/templates/TemplateMetadata.h"

namespace jov {

class IZipFile;
class ReplacementFile;

// How a template file is opened: read-only and loaded at once, or as a new archive that replaces
// the file of that name when it is finished.
enum class TTemplateFileMode : int { tfmRead = 0, tfmWrite = 1 };

// A template file (".wft"): a zip archive holding "Data.xml", the workflow definition that only the
// engine reads, and "metadata.xml". A writer adds its items, then WriteMetadata, then Finish: the
// new archive is written beside the target and renamed over it only then, so an unfinished or
// failed write leaves an existing template whole.
class TTemplateFileBase {
 public:
  virtual ~TTemplateFileBase();
  TTemplateFileBase(const TTemplateFileBase&) = delete;
  TTemplateFileBase& operator=(const TTemplateFileBase&) = delete;

  TTemplateMetadata& Metadata() { return *metadata_; }
  const TTemplateMetadata& Metadata() const { return *metadata_; }
  TTemplateFileMode TemplateFileMode() const { return mode_; }
  bool MetadataWritten() const { return metadataWritten_; }
  bool FilesAdded() const { return filesAdded_; }

  // Opens the archive when it is not open yet (read-only in tfmRead).
  void CheckZipOpen();
  // The item's bytes into Stream, which is then positioned at 0. A missing item raises
  // EZipFileException.
  void ReadEntry(const QString& entryName, QIODevice& stream);
  // Creates or truncates FileName and reads the item into it, an XML item that its reader takes
  // whole: held to the XML item limit.
  void ExtractToFile(const QString& entryName, const QString& fileName);
  // Only in tfmWrite.
  void AddFile(const QString& entryName, QIODevice& stream);
  void AddFileFromDisk(const QString& entryName, const QString& fileName);
  // Adds "metadata.xml" as Save writes it; must follow the last AddFile.
  void WriteMetadata();
  // Closes the archive. In tfmWrite, when items were added: raises "Metadata not written." unless
  // WriteMetadata came after them, else puts the new file in place of the target (keeping an
  // existing target's permissions). Without Finish, a write is thrown away when the object goes.
  void Finish();

  // Reads "metadata.xml"; False for any failure.
  virtual bool Load() = 0;
  // Writes the metadata document into Stream.
  virtual void Save(QIODevice& stream) = 0;

 protected:
  TTemplateFileBase(TTemplateKind kind, const QString& fileName, TTemplateFileMode mode);
  // The kinds call this once constructed: in tfmRead, Load, and "not a template file" when it fails.
  void LoadOrRaise();

 private:
  void CloseZip() noexcept;

  std::unique_ptr<TTemplateMetadata> metadata_;
  std::shared_ptr<IZipFile> zip_;
  TTemplateFileMode mode_;
  bool metadataWritten_ = false;
  bool filesAdded_ = false;
  // tfmWrite: the new archive beside the target, until Finish renames it.
  std::unique_ptr<ReplacementFile> replacement_;
};

}  // namespace jov
