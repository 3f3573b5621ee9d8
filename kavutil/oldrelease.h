#pragma once
// Facts about the files of release 1.5 that the updates read.

namespace kav {

// Record 1 of the release 1.5 master file (ka1mast.dat, 24-byte records) begins with its header:
//   bytes 1-2   (not used by the update)
//   bytes 3-4   word 1: first count    stored as value - 1 x kOldMasterHeaderOffset
//   bytes 5-6   word 2: second count   stored as value - 2 x kOldMasterHeaderOffset
//   bytes 7-8   word 3: third value    stored as value - 3 x kOldMasterHeaderOffset
//   bytes 9-10  word 4: fourth value   stored as value - 4 x kOldMasterHeaderOffset
// Each word is a 16-bit signed little-endian integer; reading adds k x the offset back.
constexpr int kOldMasterHeaderOffset = 1000;

}  // namespace kav
