/*
 * Keeps a template's zip archive open on demand for reading items or adding them. In tfmWrite the
 * new archive goes to a replacement file beside the target, and only Finish commits it. The
 * metadata object is made at construction. CheckZipOpen opens the archive on the first ReadEntry,
 * ExtractToFile or AddFile. A writer adds its items, then calls WriteMetadata and Finish. The
 * destructor only closes the archive and commits nothing.
 */
#include "shared/templates/TemplateFileBase.h"

#include <QBuffer>
#include <QFile>

#include "platform/files/ReplacementFile.h"
#include "platform/shell/Shell.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/storage/FileShare.h"
#include "shared/storage/JOVZipFile.h"
#include "shared/storage/ReadLimits.h"

namespace jov {

// CheckZipOpen takes the archive's name from the metadata's FileName, so the file opened is
// whatever that field holds at the first access.
TTemplateFileBase::TTemplateFileBase(TTemplateKind kind, const QString& fileName, TTemplateFileMode mode)
    : metadata_(std::make_unique<TTemplateMetadata>(kind, fileName)), mode_(mode) {}

TTemplateFileBase::~TTemplateFileBase() { CloseZip(); }

void TTemplateFileBase::LoadOrRaise() {
  // Only a reader loads; a writer starts from the empty metadata the constructor made.
  if (mode_ == TTemplateFileMode::tfmRead && !Load())
    throw Exception(ResStr("STemplateNotATemplateFile", "The file \"%1\" is not a template file")
                        .arg(metadata_->FileName));
}

void TTemplateFileBase::CheckZipOpen() {
  if (zip_) return;
  if (metadata_->FileName.isEmpty())
    throw Exception(QStringLiteral("TTemplateFileBase.CheckZipOpen: Filename not set."));
  QString archiveName = metadata_->FileName;
  if (mode_ == TTemplateFileMode::tfmWrite) {
    // The replacement is created once and kept until Finish commits it, so every open in tfmWrite
    // writes to the same new file.
    if (!replacement_) replacement_ = std::make_unique<ReplacementFile>(metadata_->FileName);
    archiveName = replacement_->FileName();
  }
  auto zip = CreateZipFile();
  zip->Open(archiveName, /*readOnly=*/mode_ == TTemplateFileMode::tfmRead);
  // zip_ is set only after Open succeeds, so a failed open leaves it empty and the next call tries
  // again.
  zip_ = std::move(zip);
}

void TTemplateFileBase::ReadEntry(const QString& entryName, QIODevice& stream) {
  CheckZipOpen();
  zip_->ExtractToStream(stream, entryName, ItemLimitFor(stream));
  // Callers parse the stream from its current position, so it is rewound after the extraction.
  stream.seek(0);
}

void TTemplateFileBase::ExtractToFile(const QString& entryName, const QString& fileName) {
  QFile file;
  CreateRegularFile(file, fileName);
  CheckZipOpen();
  // Every target file gets the XML item limit, whatever the item holds.
  zip_->ExtractToStream(file, entryName, ReadLimits().xmlItemBytes);
}

void TTemplateFileBase::AddFile(const QString& entryName, QIODevice& stream) {
  if (mode_ != TTemplateFileMode::tfmWrite)
    throw Exception(QStringLiteral("TTemplateFileBase.AddFile: TemplateFileMode is not tfmWrite."));
  CheckZipOpen();
  // Rewinding adds the whole stream; WriteMetadata depends on this because Save leaves the buffer
  // at its end.
  stream.seek(0);
  zip_->AddStream(stream, entryName);
  // Finish uses this flag both to require the metadata and to decide whether to commit.
  filesAdded_ = true;
}

void TTemplateFileBase::AddFileFromDisk(const QString& entryName, const QString& fileName) {
  // The exclusive handle stays open through AddFile, and DontCloseHandle leaves the closing to it.
  const FileHandle handle = FileHandle::Open(fileName, FileAccess::Read, FileShare::Exclusive);
  QFile file;
  if (!file.open(handle.Fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
    throw EFileOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
  AddFile(entryName, file);
}

void TTemplateFileBase::WriteMetadata() {
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  Save(buffer);
  AddFile(QStringLiteral("metadata.xml"), buffer);
  metadataWritten_ = true;
}

void TTemplateFileBase::Finish() {
  if (mode_ == TTemplateFileMode::tfmWrite && filesAdded_ && !metadataWritten_)
    throw Exception(QStringLiteral("TTemplateFileBase.Destroy: Metadata not written."));
  if (zip_) {
    // Closing may still write; its failure must keep the target as it was.
    auto zip = std::move(zip_);
    zip->Close();
  }
  // A writer that added nothing leaves the target untouched.
  if (mode_ != TTemplateFileMode::tfmWrite || !replacement_ || !filesAdded_) return;
  replacement_->Commit();
  // After the reset, a second Finish returns here without committing again.
  replacement_.reset();
}

void TTemplateFileBase::CloseZip() noexcept {
  if (!zip_) return;
  try {
    // On the destructor's path there is no caller to report a failure to.
    zip_->Close();
  } catch (...) {
    // Only cleanup happens here; a writer learns of failures from Finish.
  }
  zip_.reset();
}

}  // namespace jov
