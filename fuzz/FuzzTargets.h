#pragma once

#include <cstddef>
#include <cstdint>

// The bodies of the fuzz targets: the libFuzzer programs call them, and the ordinary suite
// FuzzReplayTest feeds them every input kept under tests/data/fuzz/<name>/. Each returns 0 and
// aborts when an input breaks what it checks.
namespace jov::fuzz {

int Metadata(const uint8_t* data, size_t size);
int StorageIndex(const uint8_t* data, size_t size);
int CheckStorageFile(const uint8_t* data, size_t size);

struct Target {
  const char* name;  // the folder under tests/data/fuzz, the program's name without "fuzz_"
  int (*run)(const uint8_t* data, size_t size);
};

inline constexpr Target kTargets[] = {
    {"metadata", &Metadata},
    {"storage_index", &StorageIndex},
    {"check_storage_file", &CheckStorageFile},
};

}  // namespace jov::fuzz
