#pragma once

#include "server/engine/BrumkorDllTalk.h"

namespace jov::test {

// The stand-in engine loaded straight from its library (JOV_BRUMKOR_LIBRARY), behind the binding;
// fits TBrumkorDllTalk::SetEngineFactoryForTesting.
inline TBrumkorDllTalk::Engine LoadStandInEngine() {
  auto library = TPluginLibrary::Load(JOV_BRUMKOR_LIBRARY);
  auto* engine = static_cast<IBrumkorObjectInterface*>(
      library->CreateObject(kBrumkorClassId, kBrumkorObjectInterfaceId));
  return TBrumkorDllTalk::Engine(library, engine);
}

}  // namespace jov::test
