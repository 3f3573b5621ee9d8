#pragma once
// Partitioned disks for tests: one entry of a master boot record's partition table written into
// the disk's bytes, and the record's signature.
#include <cstdint>
#include <string>

namespace kav::testing {

// Entry slot (0 to 3) of the table at byte 446: the type, the first sector and the count.
inline void PutPartition(std::string& disk, int slot, unsigned char type, std::uint32_t first, std::uint32_t count) {
  char* e = disk.data() + 446 + 16 * slot;
  e[4] = static_cast<char>(type);
  for (int k = 0; k < 4; ++k) {
    e[8 + k] = static_cast<char>((first >> (8 * k)) & 0xFF);
    e[12 + k] = static_cast<char>((count >> (8 * k)) & 0xFF);
  }
}

inline void PutBootSignature(std::string& disk) {
  disk[510] = '\x55';
  disk[511] = '\xAA';
}

}  // namespace kav::testing
