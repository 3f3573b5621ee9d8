// Record formats on an arbitrary init stream file and an arbitrary record file: loading every
// format its directory names, then reading records of the format's file into the keep table
// and writing them back.
//
// Input: the stream file, the part separator, the record file (written under the name of the
// format's file, so its header check runs as it would in the program), and optionally the part
// separator and the keep base offset the fields and the conversion step count from (decimal;
// 0 when missing).
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "channels/packpkg.h"
#include "channels/packpkg_registers.h"
#include "channels/streamcodec.h"
#include "channels/strmpkg.h"
#include "channels/strmpkg_registers.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "fuzz/fuzz_env.h"

namespace {

const char* const kInitName = "KAVINIT.DAT";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kav;
  const auto parts = fuzz::SplitParts(data, size, 3);
  const std::string& streamFile = parts[0];
  const std::string& recordFile = parts[1];
  const long base = std::clamp(std::strtol(parts[2].c_str(), nullptr, 10), -3L * KeepTable::kEntries,
                               3L * KeepTable::kEntries);

  const streamcodec::StreamFileHead head = streamcodec::ReadHead(streamFile);
  for (int n = 1; n <= kFormatCount; ++n) {
    if (!streamcodec::FindStream(head.n, head.directory, n)) continue;
    fuzz::Program p;
    Context& ctx = p.ctx;
    SetKeepReal(ctx, keep::kDatabaseSet, 1);  // the live files
    ctx.keep.base = static_cast<int>(base);
    p.put(kInitName, streamFile);
    fuzz::Run(ctx, [&] {
      OpenStreamFile(ctx, kInitFile, kInitName);
      LoadRecordFormat(ctx, n);
      const int f = FormatStateOf(ctx).formats[static_cast<std::size_t>(n)].file;
      if (f >= 1 && f <= 30 && f != kInitFile) {
        const std::string name = DatabaseFileName(ctx, f, 1);
        if (!name.empty()) p.put(name, recordFile);
      }
      for (int r = 1; r <= 2; ++r) {
        ReadFormattedRecord(ctx, n, r);
        WriteFormattedRecord(ctx, n, r);
      }
      CloseChannels(ctx, 0);
    });
  }
  return 0;
}
