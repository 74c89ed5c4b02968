/*
 * Starts and ends a save on the participants of a list in order, undoing the started ones when a
 * start fails and collecting end failures into one error.
 */
#include "shared/storage/SaveParticipants.h"

namespace jov {

void BeginSaveParticipants(const TParticipantList& list, IStorageWriter& writer) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == nullptr) continue;
    try {
      list[i]->BeginSave(writer);
    } catch (...) {
      // Guarded because last -1 would mean every participant; when the first one fails, none was
      // started.
      if (i > 0) {
        try {
          EndSaveParticipants(list, writer, static_cast<int>(i) - 1);
        } catch (...) {
          // The error of BeginSave is the one to report.
        }
      }
      throw;
    }
  }
}

void EndSaveParticipants(const TParticipantList& list, IStorageWriter& writer, int last) {
  const int end =
      last == -1 ? static_cast<int>(list.size()) - 1 : std::min(last, static_cast<int>(list.size()) - 1);
  TStorageErrorList errors;
  for (int i = 0; i <= end; ++i) {
    IStorageParticipant* participant = list[static_cast<size_t>(i)];
    if (participant != nullptr) errors.Run([&] { participant->EndSave(writer); });
  }
  errors.RaiseIfAny();
}

}  // namespace jov
