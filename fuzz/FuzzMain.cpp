// The libFuzzer entry of one target; the build names the target (JOV_FUZZ_TARGET).
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return jov::fuzz::JOV_FUZZ_TARGET(data, size);
}
