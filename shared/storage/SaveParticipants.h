#pragma once

#include <vector>

#include "shared/storage/StorageTypes.h"

namespace jov {

// The items of a save as participants, position for position; nullptr where an item is
// not a participant.
using TParticipantList = std::vector<IStorageParticipant*>;

// BeginSave on every participant in order. When one raises, the ones before it get
// EndSave (whatever that raises is dropped) and the first error passes on; the failing
// one gets no EndSave.
void BeginSaveParticipants(const TParticipantList& list, IStorageWriter& writer);

// EndSave on the participants 0 to last (-1: all), every one even after failures; the
// messages are raised at the end as one EStorageException in comma text.
void EndSaveParticipants(const TParticipantList& list, IStorageWriter& writer, int last);

// Any list of (smart) pointers to objects that may implement IStorageParticipant.
template <typename List>
TParticipantList ParticipantsOf(const List& items) {
  TParticipantList participants;
  for (const auto& item : items)
    participants.push_back(item ? dynamic_cast<IStorageParticipant*>(&*item) : nullptr);
  return participants;
}

}  // namespace jov
