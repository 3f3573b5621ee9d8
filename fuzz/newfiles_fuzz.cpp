// Every database file the program creates (those it has initial contents for), made under keep values from the input and opened
// again through its header check: a file the program has just made passes its own check, and
// nothing stays open. The master is made only from counts the database update accepts from an
// old master (1 to 16 divisions, a count that is not negative, a last item code of 16 bits) and
// a template with divisions, as the update makes it.
//
// Input: one byte (bit 0: the live files KA1... rather than the starter files KA0...; bit 1:
// pre-extension), nine 16-bit values (the master counter, divisions, assemblies, item records,
// the fourth and fifth section sizes, the template's divisions, assemblies and items), then any
// number of 3-byte pairs, a keep entry number (a byte) and a 16-bit value for it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "channels/packpkg.h"
#include "channels/packpkg_registers.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "files/filepkg.h"
#include "fuzz/fuzz_env.h"

namespace {

using namespace kav;

constexpr int kEntries[] = {keep::kMasterCounter, keep::kDivisions, keep::kAssemblies, keep::kItemRecords,
                            keep::kSectionDRecords, keep::kSectionERecords, keep::kTemplateMaxDivisions,
                            keep::kTemplateMaxAssemblies, keep::kTemplateMaxItems};
constexpr std::size_t kHead = 1 + 2 * std::size(kEntries);

int Int16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }

// Counts the database update makes a master from.
bool MasterCounts(Context& ctx) {
  const long long divisions = KeepInt(ctx, keep::kDivisions);
  if (divisions < 1 || divisions > 16 || KeepInt(ctx, keep::kMasterCounter) < 0) return false;
  if (std::lround(KeepReal(ctx, keep::kTemplateMaxDivisions)) == 0) return false;
  const double items = std::floor(static_cast<double>(KeepInt(ctx, keep::kItemRecords)) / (10.0 * static_cast<double>(divisions)));
  const double code = 1000.0 * static_cast<double>(divisions) + items + 899.0;
  return code >= -32768 && code <= 32767;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHead) return 0;
  const int live = data[0] & 1;
  const bool preExtend = (data[0] & 2) != 0;

  for (int f = 1; f <= kLastFileNumber; ++f) {
    fuzz::Program p;
    Context& ctx = p.ctx;
    SetKeepReal(ctx, keep::kDatabaseSet, static_cast<float>(live));
    for (std::size_t i = 0; i < std::size(kEntries); ++i)
      SetKeepReal(ctx, kEntries[i], static_cast<float>(Int16(data + 1 + 2 * i)));
    for (std::size_t at = kHead; at + 3 <= size; at += 3)
      SetKeepReal(ctx, data[at], static_cast<float>(Int16(data + at + 1)));
    if (f == kInitFile || ctx.files[static_cast<std::size_t>(f)].baseName.empty()) continue;
    if (DatabaseFileName(ctx, f, live).empty()) continue;
    if (f == kMasterFile && !MasterCounts(ctx)) continue;

    // Files the program has no contents for (the help file, say) are left empty by the open
    // that makes them: those are not made.
    bool filled = false;
    const bool made = fuzz::Run(ctx, [&] {
      OpenFileChannel(ctx, f, kReplace, preExtend, live);
      const platform::DosResolved r = p.env.dos.resolve(DatabaseFileName(ctx, f, live));
      filled = r.exists && r.size > 0;
      CloseChannels(ctx, f);
    });
    if (made && filled) {
      const bool reopened = fuzz::Run(ctx, [&] {
        OpenFileChannel(ctx, f, kMustExist, false, live);
        CloseChannels(ctx, f);
      });
      if (!reopened) std::fprintf(stderr, "file %d made but refused: %s\n", f, ctx.errorMessage.c_str());
      KAV_FUZZ_CHECK(reopened);
    }
    // As the program ends: the channels closed, then whatever the file layer still holds (a
    // before-close step that ended the program leaves its file open).
    fuzz::Run(ctx, [&] { CloseChannels(ctx, 0); });
    FilesOf(ctx).closeAll();
    KAV_FUZZ_CHECK(p.env.host.openFiles() == 0);
  }
  return 0;
}
