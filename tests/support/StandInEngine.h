#pragma once

#include "server/engine/BrumkorDllTalk.h"
#include "server/storage/WorkflowReadWrite.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/storage/JOVStorageUnit.h"

namespace jov::test {

// The stand-in engine loaded straight from its library (JOV_BRUMKOR_LIBRARY), behind the binding;
// fits TBrumkorDllTalk::SetEngineFactoryForTesting.
inline TBrumkorDllTalk::Engine LoadStandInEngine() {
  auto library = TPluginLibrary::Load(JOV_BRUMKOR_LIBRARY);
  auto* engine = static_cast<IBrumkorObjectInterface*>(
      library->CreateObject(kBrumkorClassId, kBrumkorObjectInterfaceId));
  return TBrumkorDllTalk::Engine(library, engine);
}

// The stand-in engine behind the server for as long as it lives, with the entry types registered
// as the programs register them at start.
class ScopedStandInEngine {
 public:
  ScopedStandInEngine() {
    RegisterStorageUnitEntries();
    RegisterExternalDocumentEntries();
    RegisterWorkflowEntries();
    TBrumkorDllTalk::SetEngineFactoryForTesting(&LoadStandInEngine);
  }
  ~ScopedStandInEngine() {
    TBrumkorDllTalk::SetEngineFactoryForTesting(&TBrumkorDllTalk::CreateRegisteredEngine);
  }
  ScopedStandInEngine(const ScopedStandInEngine&) = delete;
  ScopedStandInEngine& operator=(const ScopedStandInEngine&) = delete;
};

}  // namespace jov::test
