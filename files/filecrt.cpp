// The file and database tables, and what a new database file holds.
#include "files/filecrt.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/fields.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "common/status.h"
#include "files/filepkg.h"

namespace kav {
namespace {

// file is the row's index in ctx.files. database is 0 for a file that has no row in the database
// table.
struct FileTableRow {
  int file;
  const char* name;
  int database;
  int recordLength;
  int path;
};

// The byte strings built in PlanFile are laid out for these record lengths, so a changed length
// needs its initial records changed as well.
constexpr FileTableRow kFileTable[] = {
    {1, "", 0, 0, 0},          {2, "KA1MAST", 1, 24, 2},  {3, "KA1ITEM", 2, 64, 3},
    {4, "KA1J1", 3, 8, 4},     {5, "KA1MASM", 4, 63, 2},  {6, "KA1MBUD", 5, 36, 2},
    {7, "KA1VEND", 8, 64, 2},  {8, "KAVREP", 0, 200, 13}, {9, "", 0, 0, 17},
    {10, "KAVHELP", 0, 80, 11}, {11, "", 0, 0, 6},        {12, "KA1MSUG", 6, 38, 2},
    {13, "KAVINIT", 0, 128, 7}, {14, "", 0, 0, 17},       {15, "KA1COST", 7, 37, 14},
    {16, "", 0, 0, 0},         {17, "KAVPRINT", 0, 170, 13}, {18, "KADDIR", 0, 32, 9},
    {19, "", 0, 0, 9},         {20, "KAVUSER", 0, 128, 0}, {21, "KAVSITE", 0, 204, 0},
    {22, "", 0, 0, 13},        {23, "KAVSYS", 0, 204, 13}, {24, "KAVFORM", 0, 170, 12},
    {25, "KAVPARAM", 0, 50, 12}, {26, "", 0, 0, 5},       {27, "", 0, 0, 0},
    {28, "", 0, 0, 0},         {29, "", 0, 0, 15},        {30, "", 0, 0, 1},
};

// file points back to the file table, whose database column must name this row in return.
struct DatabaseTableRow {
  int database;
  int file;
  const char* code;
  int livePath;
  int starterPath;
  const char* title;
};

// The numbering does not follow the file numbers: file 7 is database 8, while file 12 is database
// 6.
constexpr DatabaseTableRow kDatabaseTable[] = {
    {1, 2, "MAST", 2, 8, "MASTER"},          {2, 3, "ITEM", 3, 8, "ITEMS"},
    {3, 4, "J", 4, 8, "BIDS"},               {4, 5, "MASM", 2, 8, "ASSEMBLIES"},
    {5, 6, "MBUD", 2, 8, "BUDGETS"},         {6, 12, "MSUG", 2, 8, "SUGGESTIONS"},
    {7, 15, "COST", 14, 8, "COSTS/ADJUSTMENTS"}, {8, 7, "VEND", 2, 8, "VENDORS"},
};

constexpr int kMaxRecord = 32767;  // record numbers are 16-bit
constexpr int kBlockBytes = 64 * 1024;  // bytes of records per host write

// Records first..last all get the same bytes.
struct RecordRun {
  // Both ends are inclusive. bytes may be shorter than a record, as WritePlan fills the rest with
  // blanks.
  int first;
  int last;
  std::string bytes;
};

// What PlanFile worked out for one file before anything is written. Where runs overlap, the later
// one wins.
struct FilePlan {
  bool hasInitialiser = false;
  std::string problem;  // non-empty: the keep values do not give a usable file
  std::vector<RecordRun> runs;  // written in this order
  int sectionE = 0;             // master: first record of section E and of the reserved region
  int reserved = 0;
};

// Tested before a rounded value is narrowed to a 16-bit header field.
bool Fits16(double v) { return v >= -32768.0 && v <= 32767.0; }
double Round(float v) { return RoundHalfAway(static_cast<double>(v)); }

// The template goes to record last and, with fill, to every record between the headers and it.
// A file whose last record is one of its header records gets no template records.
void AddTemplate(FilePlan& plan, int headers, double last, const std::string& templ, bool fill) {
  // Written as a negated range so that a NaN, which fails every comparison, is refused too.
  if (!(last >= 1 && last >= headers && last <= kMaxRecord)) {
    plan.problem = "record count out of range";
    return;
  }
  const int l = static_cast<int>(last);
  if (l == headers) return;
  // Without fill this is the only template record, and writing it gives the file its full length.
  // With headers 3 and last 10, fill adds records 4 to 9.
  plan.runs.push_back({l, l, templ});
  if (fill && l - 1 >= headers + 1) plan.runs.push_back({headers + 1, l - 1, templ});
}

// Lays out the master as three header records and seven consecutive sections. Section sizes are
// added up first, because the header table, the file's length and the two labelled records all
// come from the running totals.
void PlanMaster(const Context& ctx, FilePlan& plan, bool fill) {
  const int divisions = KeepInt(ctx, keep::kDivisions);
  // With 5 divisions, 20 section D records and 30 section E records the sizes are 4, 5, 50, 20,
  // 30, 12, 25 and the bounds 4, 9, 59, 79, 109, 121, 146. The sum is kept in long long, so large
  // counts cannot overflow before the range check.
  const long long sizes[] = {4, divisions, 10LL * divisions, KeepInt(ctx, keep::kSectionDRecords),
                             KeepInt(ctx, keep::kSectionERecords), 12, 25};
  long long bounds[7];
  long long p = 0;
  for (int i = 0; i < 7; ++i) {
    // A negative size would make the bounds run backwards, even where the total still looked
    // valid.
    if (sizes[i] < 0) {
      plan.problem = "section sizes out of range";
      return;
    }
    p += sizes[i];
    bounds[i] = p;
  }
  if (p > kMaxRecord) {
    plan.problem = "section sizes out of range";
    return;
  }
  plan.runs.push_back({1, 1, Int16Bytes(21) + "KA1MAST"});
  plan.runs.push_back({2, 2,
                       NulBytes(2) + Int16Bytes(KeepInt(ctx, keep::kMasterCounter)) + Int16Bytes(divisions) +
                           Int16Bytes(KeepInt(ctx, keep::kAssemblies)) +
                           Int16Bytes(KeepInt(ctx, keep::kItemRecords)) +
                           Int16Bytes(KeepInt(ctx, keep::kSectionERecords)) + NulBytes(7) +
                           Int16Bytes(KeepInt(ctx, keep::kSectionDRecords))});
  std::string table;
  for (int i = 0; i < 7; ++i) {
    table += Int16Bytes(bounds[i]);
    // Two blanks separate the third and fourth bounds, so the fourth starts at byte 9 of the
    // record and not at byte 7.
    if (i == 2) table += "  ";
  }
  plan.runs.push_back({3, 3, table});
  // In the example above sectionE becomes 109 and reserved 121. CreateDatabaseFile stores both in
  // the keep entries.
  plan.sectionE = static_cast<int>(bounds[4]);
  plan.reserved = static_cast<int>(bounds[5]);
  AddTemplate(plan, 3, static_cast<double>(bounds[6]), NulBytes(24), fill);
  // These two records must come after the template, which would otherwise overwrite them when fill
  // is set. They are the last two before the reserved record: 119 and 120 in the example.
  plan.runs.push_back({plan.sectionE + 10, plan.sectionE + 10, "TAX/BRDN" + NulBytes(16)});
  plan.runs.push_back({plan.sectionE + 11, plan.sectionE + 11, "OVERHEAD" + NulBytes(16)});
}

// Plans one header, then records of a first kind, then records of a second kind. With counts 3 and
// 2 the first kind takes records 2 to 4 and the second 5 to 6. There is no fill choice here: all
// the records are written.
void PlanReportFile(const Context& ctx, FilePlan& plan) {
  const int first = KeepInt(ctx, keep::kReportFirstKind);
  const int divisions = KeepInt(ctx, keep::kDivisions);
  const int sections = KeepInt(ctx, keep::kSectionERecords);
  const double headerLast = Round(KeepReal(ctx, keep::kReportFirstKind) + 2);
  const double secondLast =
      Round(KeepReal(ctx, keep::kReportFirstKind) + KeepReal(ctx, keep::kReportSecondKind) + 1);
  // headerLast is stored as a 16-bit value and so needs both limits. A small secondLast only means
  // that no second-kind records are written.
  if (first < 0 || first + 1 > kMaxRecord || !Fits16(headerLast) || secondLast > kMaxRecord) {
    plan.problem = "record count out of range";
    return;
  }
  // divisions is a divisor below, and sections has to fit in one byte.
  if (divisions < 1 || sections < 0 || sections > 255) {
    plan.problem = "division counts out of range";
    return;
  }
  // 5 divisions and 250 item records give 5000 + 899 + 250 / 50 = 5904. With no items, 32
  // divisions already give 32899, which the 16-bit check refuses.
  const double code = Round(1000.0f * static_cast<float>(divisions) + 899.0f +
                            static_cast<float>(KeepInt(ctx, keep::kItemRecords)) /
                                (10.0f * static_cast<float>(divisions)));
  if (!Fits16(code)) {
    plan.problem = "division counts out of range";
    return;
  }
  plan.runs.push_back({1, 1,
                       Int16Bytes(20) + "KA1REP      " + Int16Bytes(first) +
                           Int16Bytes(KeepInt(ctx, keep::kReportSecondKind)) + Int16Bytes(2) +
                           Int16Bytes(static_cast<long long>(headerLast))});
  const std::string kind1 = NulBytes(39) + ByteText(1) + ByteText(sections) + Int16Bytes(1000) +
                            Int16Bytes(static_cast<long long>(code)) + Int16Bytes(1) +
                            Int16Bytes(KeepInt(ctx, keep::kAssemblies)) + Int16Bytes(1) +
                            Int16Bytes(KeepInt(ctx, keep::kSectionDRecords)) + NulBytes(50);
  // The second kind shares the first 80 bytes of the first, except that the words at offsets 45
  // and 49, both 1 there, become 0. A change to the layout of kind1 moves these offsets.
  std::string kind2 = kind1.substr(0, 80);
  kind2.replace(45, 2, Int16Bytes(0));
  kind2.replace(49, 2, Int16Bytes(0));
  kind2 += ByteText(1) + ByteText(1) + ByteText(5) + std::string(8, '\x01') + NulBytes(20) +
           std::string(3, '\x01') + NulBytes(20) + Int16Bytes(132) + NulBytes(23);
  // A count of zero leaves out the run of that kind.
  if (first >= 1) plan.runs.push_back({2, first + 1, kind1});
  if (secondLast >= first + 2) plan.runs.push_back({first + 2, static_cast<int>(secondLast), kind2});
}

// Only reads the context, so it can serve both as a check and as the first step of creation. fill
// has no effect on the report and suggestions files, whose records are all planned either way.
FilePlan PlanFile(const Context& ctx, int f, bool fill) {
  FilePlan plan;
  plan.hasInitialiser = true;
  switch (f) {
    case kMasterFile:
      PlanMaster(ctx, plan, fill);
      break;
    case kItemsFile: {
      // The pieces add up to the full 64 bytes of an item record, so no blank filling takes place.
      const std::string item = NulBytes(28) + "EA" + ByteText(1) + ByteText(0) + "EA" + NulBytes(10) +
                               FloatToMbf(1) + NulBytes(10) + ByteText(3) + ByteText(0) + Int16Bytes(1) + Int16Bytes(0);
      // There is no header record, so the count is also the last record number, and a count of
      // zero is refused.
      AddTemplate(plan, 0, Round(KeepReal(ctx, keep::kItemRecords)), item, fill);
      break;
    }
    case kBidsFile: {
      const double last = Round(KeepReal(ctx, keep::kBidCounter));
      // The value goes into the 16-bit header before AddTemplate checks it. It is the number of
      // the last record, header included, so 1 gives a file with a header alone and 0 is refused.
      if (!Fits16(last)) {
        plan.problem = "record count out of range";
        break;
      }
      // The release byte 120 ("x") is byte 7 of the header, where the header check reads it.
      plan.runs.push_back({1, 1, Int16Bytes(static_cast<long long>(last)) + "    x"});
      AddTemplate(plan, 1, last, NulBytes(8), fill);
      break;
    }
    case kAssembliesFile:
      AddTemplate(plan, 0, Round(KeepReal(ctx, keep::kAssemblies)), NulBytes(63), fill);
      break;
    case kBudgetsFile:
      plan.runs.push_back({1, 1, Int16Bytes(20) + "KA1MBUD"});
      // The size is fixed: one header and 201 template records, whatever the keep values are.
      AddTemplate(plan, 1, 202, NulBytes(36), fill);
      break;
    case kVendorsFile:
      plan.runs.push_back({1, 1, Int16Bytes(30) + "KA1VEND     " + Int16Bytes(KeepInt(ctx, keep::kVendorCounter))});
      // A counter of 10 makes record 12 the last one, that is the header and 11 template records.
      AddTemplate(plan, 1, Round(KeepReal(ctx, keep::kVendorCounter) + 2), NulBytes(64), fill);
      break;
    case kReportFile:
      PlanReportFile(ctx, plan);
      break;
    case kSuggestionsFile:
      plan.runs.push_back({1, 1, Int16Bytes(20) + "KA1MSUG"});
      // Two groups of 40 records follow the header, one all NUL and one with preset values. The
      // second group's bytes come to 35, so its records end in three blanks.
      plan.runs.push_back({2, 41, NulBytes(38)});
      plan.runs.push_back({42, 81, NulBytes(26) + FloatToMbf(1) + ByteText(3) + Int16Bytes(1) + NulBytes(2)});
      break;
    case kCostsFile: {
      // With 3 in kCostHeaderWord17 and a cost counter of 10, costsFirst is 5 and the last record
      // is 15.
      const double costsFirst = Round(KeepReal(ctx, keep::kCostHeaderWord17) + 2);
      if (!Fits16(costsFirst)) {
        plan.problem = "record count out of range";
        break;
      }
      plan.runs.push_back({1, 1,
                           Int16Bytes(20) + "KA1COST     " + Int16Bytes(KeepInt(ctx, keep::kCostCounter)) +
                               Int16Bytes(KeepInt(ctx, keep::kCostHeaderWord17)) +
                               Int16Bytes(static_cast<long long>(costsFirst))});
      AddTemplate(
          plan, 1,
          Round(KeepReal(ctx, keep::kCostHeaderWord17) + KeepReal(ctx, keep::kCostCounter) + 2),
          NulBytes(37), fill);
      break;
    }
    default:
      // Such a file has no initial contents; CreateDatabaseFile then succeeds without writing.
      plan.hasInitialiser = false;
      break;
  }
  // A problem may be found after some runs were added, and a partial plan must not be written.
  if (!plan.problem.empty()) plan.runs.clear();
  return plan;
}

// Sizing values the file cannot be made with: the program ends on them whatever the error-return
// switch.
Status RefuseFile(const Context& ctx, const FilePlan& plan) {
  return {StatusKind::BadData, 0, "Cannot create " + ctx.io.fileName + ": " + plan.problem};
}

// Writes the plan's runs to file f, open on its channel, in blocks of about 64 KiB, each a
// stretch of records that the runs write (a later run over an earlier one, as written one by
// one); records no run writes are left as they are.
Status WritePlan(Context& ctx, int f, const FilePlan& plan) {
  FileLayer& files = FilesOf(ctx);
  const int length = files.recordLength(f);
  if (length <= 0) return files.write(f, 1, {});  // reports the channel that is not open
  int last = 0;
  for (const RecordRun& run : plan.runs) last = std::max(last, run.last);
  // Blocks hold whole records: at 24 bytes a record, 65536 / 24 gives 2730 of them.
  const int perBlock = std::max(1, kBlockBytes / length);
  const auto len = static_cast<std::size_t>(length);
  std::vector<std::string> formatted;  // each run's record, blank-filled or cut to the length
  for (const RecordRun& run : plan.runs) {
    std::string r = run.bytes.substr(0, len);
    r.resize(len, ' ');
    formatted.push_back(std::move(r));
  }
  std::string block;
  std::vector<char> covered;
  for (int start = 1; start <= last; start += perBlock) {
    const int end = std::min(last, start + perBlock - 1);
    const auto count = static_cast<std::size_t>(end - start + 1);
    block.assign(count * len, '\0');
    covered.assign(count, 0);
    // Runs are laid into the block in plan order, so a later run replaces an earlier one in memory
    // before anything reaches the file.
    for (std::size_t i = 0; i < plan.runs.size(); ++i) {
      // The run is clipped to this block; when they do not meet, from exceeds to and the loop does
      // nothing.
      const int from = std::max(plan.runs[i].first, start), to = std::min(plan.runs[i].last, end);
      for (int r = from; r <= to; ++r) {
        const auto at = static_cast<std::size_t>(r - start);
        block.replace(at * len, len, formatted[i]);
        covered[at] = 1;
      }
    }
    // Each unbroken stretch of covered records goes out in one write. With records 1 to 3 and 6
    // covered, records 1 to 3 are written, then 6 alone, so the zeros standing for 4 and 5 never
    // reach the file.
    for (std::size_t a = 0; a < count;) {
      if (!covered[a]) {
        ++a;
        continue;
      }
      std::size_t b = a;
      while (b < count && covered[b]) ++b;
      const std::string_view records = std::string_view(block).substr(a * len, (b - a) * len);
      // The first failure ends the writing, and stretches already written stay in the file.
      if (Status s = files.writeRecords(f, start + static_cast<long long>(a), records); !s.ok()) return s;
      a = b;
    }
  }
  // The record area holds the last one written, as after writing the records one by one.
  const RecordRun& final = plan.runs.back();
  // The extra write changes no contents, since the final run already won its records. back() needs
  // a plan with at least one run, which CreateDatabaseFile checks.
  return final.last != last ? files.write(f, final.last, final.bytes) : Status{};
}

}  // namespace

void LoadFileTables(Context& ctx) {
  // Clearing first gives entries without a table row their default values and makes a second call
  // harmless.
  ctx.files = {};
  for (const FileTableRow& r : kFileTable) {
    FileRow& row = ctx.files[static_cast<std::size_t>(r.file)];
    std::string name = r.name;
    // Names are blank-filled to 8 characters, so "KA1J1" gets three blanks, while an empty name
    // stays empty.
    if (!name.empty()) name.resize(8, ' ');
    row.baseName = name;
    row.database = r.database;
    row.recordLength = r.recordLength;
    row.path = r.path;
  }
  ctx.databases = {};
  for (const DatabaseTableRow& r : kDatabaseTable) {
    DatabaseRow& row = ctx.databases[static_cast<std::size_t>(r.database)];
    row.file = r.file;
    row.code = r.code;
    row.livePath = r.livePath;
    row.starterPath = r.starterPath;
    row.title = r.title;
  }
}

Status CheckNewFileValues(const Context& ctx, int f) {
  // The fill flag does not matter here, as the range checks come out the same with or without it.
  const FilePlan plan = PlanFile(ctx, f, true);
  return plan.problem.empty() ? Status{} : RefuseFile(ctx, plan);
}

Status CreateDatabaseFile(Context& ctx, int f, bool preExtend) {
  const FilePlan plan = PlanFile(ctx, f, preExtend);
  if (!plan.hasInitialiser) return {};
  if (!plan.problem.empty()) return RefuseFile(ctx, plan);
  // The keep entries change only once the plan has been accepted, but before the records are
  // written, so they hold the new positions even when a write fails.
  if (f == kMasterFile) {
    SetKeepReal(ctx, keep::kSectionE, static_cast<float>(plan.sectionE));
    SetKeepReal(ctx, keep::kReservedRegion, static_cast<float>(plan.reserved));
  }
  return plan.runs.empty() ? Status{} : WritePlan(ctx, f, plan);
}

}  // namespace kav
