// The dump: the installation's files read by the program's own routines and written out as the
// demo sources; what the named fields do not give back follows as `bytes` lines, and every
// source is generated again before it is handed out, to be sure it gives the file back.
#include "tools/kavdemo/demodump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "channels/packpkg.h"
#include "channels/strmpkg.h"
#include "common/fields.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "common/text.h"
#include "files/filecrt.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"
#include "input/keeppkg.h"
#include "kavutil/oldrelease.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs_readonly.h"
#include "platform/program_end.h"
#include "settings/settings.h"
#include "streamtext/streamtext.h"
#include "tools/kavdemo/demosource.h"

namespace kav::demo {
namespace {

constexpr const char* kMemoryInstall = "/i";
constexpr std::size_t kHexLine = 32;  // bytes a `bytes` or `hex` item holds at most

// ---- Writing values in the sources' forms ----

// A text in double quotes as the sources read it: a backslash that starts no escape is kept
// there, so it is written as it is.
std::string Quote(std::string_view s) { return streamtext::QuoteText(s, /*bareBackslash=*/true); }

std::string Hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(c));
    out += h;
  }
  return out;
}

// The shortest decimal form that the sources read back to exactly these 4 stored bytes; empty
// when there is none (a stored real in a form the program never writes).
std::string RealWord(std::string_view stored) {
  const float v = MbfToFloat(stored);
  if (v == std::floor(v) && std::fabs(v) < 1e9f) {
    const std::string whole = std::to_string(static_cast<long long>(v));
    if (FloatToMbf(static_cast<float>(std::strtod(whole.c_str(), nullptr))) == stored) return whole;
  }
  for (int digits = 1; digits <= 9; ++digits) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (FloatToMbf(static_cast<float>(std::strtod(buf, nullptr))) == stored) return buf;
  }
  return {};
}

std::string RealWord(float v) {
  const std::string w = RealWord(FloatToMbf(v));
  return w.empty() ? "0" : w;
}

// ---- Differences as `bytes` lines ----

// Runs of bytes where the file differs from what its fields build, cut at record boundaries.
// Short stretches of equal bytes inside a run are taken along.
std::map<int, std::vector<std::pair<int, std::string>>> Differences(const std::string& file, std::string built,
                                                                    int recordLength) {
  std::map<int, std::vector<std::pair<int, std::string>>> out;
  built.resize(file.size(), '\0');
  const auto length = static_cast<std::size_t>(recordLength);
  std::size_t i = 0;
  while (i < file.size()) {
    if (file[i] == built[i]) {
      ++i;
      continue;
    }
    const std::size_t recordEnd = (i / length + 1) * length;
    std::size_t end = i + 1, same = 0;
    while (end < file.size() && end < recordEnd && end - i < kHexLine && same < 8) {
      same = file[end] == built[end] ? same + 1 : 0;
      ++end;
    }
    end -= same;
    out[static_cast<int>(i / length) + 1].emplace_back(static_cast<int>(i % length) + 1, file.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string BytesLines(const std::vector<std::pair<int, std::string>>& runs) {
  std::string out;
  for (const auto& [p, bytes] : runs) out += "  bytes " + std::to_string(p) + " " + Hex(bytes) + "\n";
  return out;
}

std::string SizeLine(const std::string& file, const std::string& built) {
  return file.size() == built.size() ? std::string() : "size " + std::to_string(file.size()) + "\n";
}

// ---- The program on the files, in memory ----

// The program's view of the three files in memory: C: is their folder.
struct Reading {
  explicit Reading(platform::MemoryHostFs& memory) : dos(memory, std::string("C=") + kMemoryInstall), session(dos) {}
  platform::DosFileSystem dos;
  Session session;
  Context& ctx = session.ctx;
};

// The user file's values as its groups read them.
struct UserValues {
  SettingsState st;
  ValidationSettings validation;
  int keep13 = 0, keep14 = 0, keep17 = 0;
  std::array<std::string, 19> storedPaths{};  // as stored (paths 15-18 not yet defaulted)
};

// One keep entry a site record gave: its number, whether a number field fills it, its bytes.
struct KeepValue {
  int entry = 0;
  bool number = false;
  bool nulPadded = false;  // laid over NUL bytes, so NULs at its end show nothing
  std::string bytes;
};

std::string UserText(const UserValues& u) {
  const SettingsState& st = u.st;
  const ValidationSettings& v = u.validation;
  auto whole = [](const char* key, long n) { return "  " + std::string(key) + " " + std::to_string(n) + "\n"; };
  auto real = [](const char* key, float f) { return "  " + std::string(key) + " " + RealWord(f) + "\n"; };
  auto text = [](const std::string& key, const std::string& t) { return "  " + key + " " + Quote(t) + "\n"; };
  std::string id = st.header.size() > 2 ? st.header.substr(2) : std::string();
  id = id.substr(0, id.find('\0'));
  std::string out = "# KAVUSER.DAT, dumped: the user file, 128-byte records (see demo/kavuser.txt for the form).\n\n";
  out += "record 1\n  header " + std::to_string(Int16At(st.header, 0)) + " " + Quote(id) + "\n";
  out += whole("value-a", st.record1A) + whole("keep13", u.keep13) + whole("keep14", u.keep14) +
         whole("value-b", st.record1B) + real("value-c", st.record1C) + real("value-d", st.record1D);
  out += "\nrecord 3\n" + whole("value-a", st.record3A) + whole("value-b", st.record3B);
  for (std::size_t i = 0; i < 6; ++i) out += text(std::string("text-") + static_cast<char>('a' + i), st.record3Text[i]);
  out += "\nrecord 4\n" + text("text-a", st.record4TextA) + text("text-b", st.record4TextB);
  for (std::size_t i = 0; i < 4; ++i) out += real((std::string("real-") + static_cast<char>('a' + i)).c_str(), st.record4Real[i]);
  out += text("currency", v.currencySymbol) + whole("money-decimals", v.moneyDecimals) +
         whole("symbol-after", v.symbolAfter) + whole("symbol-blanks", v.symbolBlanks) +
         whole("date-order", v.dateOrder) + text("date-separator", v.dateSeparator);
  for (std::size_t i = 0; i < 11; ++i) {
    const std::string key = std::string("value-") + static_cast<char>('a' + i);
    if (i == 5) {
      out += text("char-f", st.record4F);
      continue;
    }
    out += whole(key.c_str(), st.record4Value[i]);
    if (i == 6) out += whole("keep17", u.keep17);
  }
  out += "\ncolours\n";
  for (int from = 1; from <= kColourCount; from += 12) {
    out += "  " + std::to_string(from);
    for (int k = from; k < from + 12; ++k) out += " " + std::to_string(st.colours[static_cast<std::size_t>(k)]);
    out += "\n";
  }
  std::string tail = st.colourTail;
  tail.erase(tail.find_last_not_of('\0') + 1);
  out += "  tail " + Quote(tail) + "\n";
  out += "\ncode\n";
  std::string code = st.codeText.substr(0, std::min<std::size_t>(st.codeText.size(), kCodeTextLength));
  code.erase(code.find_last_not_of(' ') + 1);
  for (std::size_t i = 0; i < code.size(); i += 32) out += "  " + Quote(code.substr(i, 32)) + "\n";
  out += "\nvalues\n";
  for (int from = 1; from <= kValueCount; from += 8) {
    bool any = false;
    std::string row = "  " + std::to_string(from);
    for (int k = from; k < from + 8; ++k) {
      const float x = st.values[static_cast<std::size_t>(k)];
      any = any || FloatToMbf(x) != FloatToMbf(0.0f);
      row += " " + RealWord(x);
    }
    if (any) out += row + "\n";
  }
  out += "\npaths\n";
  for (int n = 1; n <= kPathCount; ++n) {
    const std::string& p = u.storedPaths[static_cast<std::size_t>(n)];
    if (!p.empty()) out += "  " + std::to_string(n) + " " + Quote(p) + "\n";
  }
  return out;
}

// A site record's keep entries as `ENTRY VALUE` lines, equal neighbours joined into runs.
std::string SiteItems(const std::vector<KeepValue>& values) {
  std::string out;
  auto form = [](const KeepValue& v) {
    if (v.number && v.bytes.size() == 4) {
      const std::string w = RealWord(v.bytes);
      if (!w.empty()) return w;
    }
    return Quote(v.bytes);
  };
  for (std::size_t i = 0; i < values.size();) {
    const std::string f = form(values[i]);
    std::size_t j = i + 1;
    while (j < values.size() && values[j].entry == values[j - 1].entry + 1 && form(values[j]) == f) ++j;
    out += "  " + std::to_string(values[i].entry);
    if (j - i > 1) out += "-" + std::to_string(values[j - 1].entry);
    out += " " + f + "\n";
    i = j;
  }
  return out;
}

// The keep entries the fields of format n fill, in field order, each once; a number field
// makes its entries numbers.
std::vector<KeepValue> FormatEntries(Context& ctx, int n) {
  const FormatState& fs = FormatsOf(ctx).table();
  const FormatRow& row = fs.formats[static_cast<std::size_t>(n)];
  std::vector<KeepValue> out;
  std::map<int, std::size_t> at;
  for (int k = row.firstField; k >= 1 && k <= row.lastField; ++k) {
    const FieldEntry& f = fs.fields[static_cast<std::size_t>(k)];
    const bool number = f.type == -1 || f.type == -2 || f.type == -4;
    const bool nulPadded = f.type == -3 || f.type == -6 || (f.type <= -100 && f.type > -1000);
    const bool moves = f.type > 0 || (f.type <= -1 && f.type >= -7) || f.type <= -100;
    if (!moves) continue;
    for (int j = 0; j < f.repeat; ++j) {
      const long long entry = f.keepIndex >= 0 ? static_cast<long long>(f.keepIndex) + j
                                               : -static_cast<long long>(f.keepIndex) + j;
      if (entry < 3 || entry > KeepTable::kEntries) continue;
      const int e = static_cast<int>(entry);
      if (at.count(e) == 0) {
        at[e] = out.size();
        out.push_back(KeepValue{e, number, nulPadded, {}});
      }
      out[at[e]].number = number;
      out[at[e]].nulPadded = nulPadded;
    }
  }
  for (KeepValue& v : out) {
    v.bytes = ctx.keep.entries[static_cast<std::size_t>(v.entry)];
    if (v.nulPadded) v.bytes.erase(v.bytes.find_last_not_of('\0') + 1);
  }
  std::sort(out.begin(), out.end(), [](const KeepValue& a, const KeepValue& b) { return a.entry < b.entry; });
  return out;
}

std::string SiteText(const std::vector<std::vector<KeepValue>>& records,
                     const std::map<int, std::vector<std::pair<int, std::string>>>& patches, const std::string& size,
                     bool unformatted, const std::string& why) {
  std::string out = "# KAVSITE.DAT, dumped: the site file, 204-byte records (see demo/kavsite.txt for the form).\n";
  if (unformatted) {
    out += "# Its records are given as bytes: writing them through the formats of KAVINIT.DAT fails";
    out += why.empty() ? std::string() : " (" + why + ")";
    out += ".\nunformatted\n";
  }
  for (std::size_t r = 0; r < records.size(); ++r) {
    const int record = static_cast<int>(r) + 1;
    out += record == 1 ? "\nsettings\n" : "\ntemplate " + std::to_string(record) + "\n";
    if (!unformatted) out += SiteItems(records[r]);
    if (const auto it = patches.find(record); it != patches.end()) out += BytesLines(it->second);
  }
  if (!size.empty()) out += "\n" + size;
  return out;
}

// ---- Record files and text files ----

// The record length a file of this name has in the product, 128 for any other.
int RecordLengthOf(const std::string& name) {
  const std::string upper = UpperCaseAscii(name);
  if (upper == "KAVSET.DAT") return 250;
  if ((upper.rfind("KA1J", 0) == 0 || upper.rfind("KA0J", 0) == 0) && upper.size() > 8 &&
      upper.substr(upper.size() - 4) == ".DAT") {
    return 8;
  }
  Context ctx;
  LoadFileTables(ctx);
  for (const FileRow& row : ctx.files) {
    std::string base = row.baseName;
    base.erase(base.find_last_not_of(' ') + 1);
    if (base.empty() || row.recordLength == 0) continue;
    if (upper == base + ".DAT") return row.recordLength;
    if (base.rfind("KA1", 0) == 0 && upper == "KA0" + base.substr(3) + ".DAT") return row.recordLength;
  }
  return 128;
}

bool Printable(char c) { return c >= 32 && c < 127; }

// One record's non-NUL bytes as fields: readable runs of two or more as texts, the rest in
// hexadecimal (NUL bytes are what a record holds anyway).
using Fields = std::vector<std::pair<int, std::string>>;  // position, " kind position value"

Fields RecordFields(const std::string& record) {
  auto readableRun = [&](std::size_t from) {
    std::size_t end = from;
    while (end < record.size() && Printable(record[end])) ++end;
    return end - from;
  };
  Fields out;
  std::size_t i = 0;
  while (i < record.size()) {
    if (record[i] == '\0') {
      ++i;
      continue;
    }
    const int p = static_cast<int>(i) + 1;
    if (const std::size_t n = readableRun(i); n >= 2) {
      out.emplace_back(p, " text " + std::to_string(p) + " " + Quote(record.substr(i, n)));
      i += n;
      continue;
    }
    std::size_t end = i + 1;
    while (end < record.size() && end - i < kHexLine && record[end] != '\0' && readableRun(end) < 2) ++end;
    out.emplace_back(p, " hex " + std::to_string(p) + " " + Hex(record.substr(i, end - i)));
    i = end;
  }
  return out;
}

// Fields of the release 1.5 files that the updates read, by file, record range and position,
// written in their own kinds ("int", "byte", "real") where their bytes allow.
struct NamedField {
  const char* file;  // upper-case name; "KA1J" for every bid file
  int firstRecord, lastRecord, position;
  const char* kind;
};
constexpr NamedField kOldFields[] = {
    {"KA1MAST.DAT", 1, 1, 1, "int"},      {"KA1MAST.DAT", 180, 188, 21, "int"},
    {"KA1MAST.DAT", 180, 188, 23, "int"}, {"KA1MAST.DAT", 290, 539, 21, "real"},
    {"KA1MBUD.DAT", 1, 1, 1, "int"},      {"KA1J", 1, 1, 1, "int"},
    {"KA1J", 1, 1, 7, "byte"},            {"KAVSET.DAT", 1, 1, 82, "int"},
    {"KAVSET.DAT", 1, 1, 88, "int"},
};

// The named fields of record r (from 1) of an old file, taken out of the record (their bytes
// become NUL), as source fields.
Fields NamedFields(const std::string& name, int r, std::string& record) {
  const std::string upper = UpperCaseAscii(name);
  const bool bid = upper.rfind("KA1J", 0) == 0;
  Fields out;
  for (const NamedField& f : kOldFields) {
    if (!(upper == f.file || (bid && std::string(f.file) == "KA1J")) || r < f.firstRecord || r > f.lastRecord) continue;
    const std::string kind = f.kind;
    const std::size_t at = static_cast<std::size_t>(f.position - 1);
    const std::size_t width = kind == "int" ? 2 : kind == "byte" ? 1 : 4;
    if (at + width > record.size() || record.substr(at, width) == std::string(width, '\0')) continue;
    const std::string bytes = record.substr(at, width);
    std::string value;
    if (kind == "int") value = std::to_string(Int16At(bytes, 0));
    if (kind == "byte") value = std::to_string(static_cast<unsigned char>(bytes[0]));
    if (kind == "real") value = RealWord(bytes);
    if (value.empty()) continue;
    out.emplace_back(f.position, " " + kind + " " + std::to_string(f.position) + " " + value);
    record.replace(at, width, width, '\0');
  }
  return out;
}

// The old master's header words (record 1, bytes 3-10) as the update reads them, when each
// fits 16 bits once its offset is added back; they are taken out of the record.
std::string HeaderWords(std::string& record) {
  if (record.size() < 10 || record.substr(2, 8) == std::string(8, '\0')) return {};
  std::string out = "  header-words";
  for (int k = 1; k <= 4; ++k) {
    const int w = Int16At(record, static_cast<std::size_t>(2 * k)) + k * kOldMasterHeaderOffset;
    if (w < -32768 || w > 32767) return {};
    out += " " + std::to_string(w);
  }
  record.replace(2, 8, 8, '\0');
  return out + "\n";
}

std::string RecordFileText(const std::string& name, const std::string& bytes, bool oldDisk) {
  int length = RecordLengthOf(name);
  const std::size_t size = bytes.size();
  while (static_cast<long long>((size + static_cast<std::size_t>(length) - 1) / static_cast<std::size_t>(length)) > 32767) length *= 2;
  const auto records = static_cast<int>((size + static_cast<std::size_t>(length) - 1) / static_cast<std::size_t>(length));
  std::string out = "file " + Quote(name) + " " + std::to_string(length) + " records " + std::to_string(records) + "\n";
  if (size % static_cast<std::size_t>(length) != 0) out += "  size " + std::to_string(size) + "\n";
  for (int r = 0; r < records; ++r) {
    std::string record = bytes.substr(static_cast<std::size_t>(r) * static_cast<std::size_t>(length),
                                      static_cast<std::size_t>(length));
    Fields fields;
    if (oldDisk) {
      if (r == 0 && UpperCaseAscii(name) == "KA1MAST.DAT") out += HeaderWords(record);
      fields = NamedFields(name, r + 1, record);
    }
    for (auto& f : RecordFields(record)) fields.push_back(std::move(f));
    if (fields.empty()) continue;
    std::sort(fields.begin(), fields.end());
    out += "  record " + std::to_string(r + 1);
    for (const auto& f : fields) out += f.second;
    out += "\n";
  }
  return out;
}

// A file that the generator's text copy (line ends to CR LF) writes back exactly.
bool TextCopyGivesBack(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) return false;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return true;
}

std::string WithoutCr(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c != '\r') out += c;
  }
  return out;
}

struct FolderFile {
  std::string name;
  std::string bytes;
};

// The files of a host folder (sorted by name); folders and unreadable entries go to notes.
bool ReadFolder(platform::HostFs& host, const std::string& folder, std::vector<FolderFile>& out,
                std::vector<std::string>& notes, std::string& error) {
  std::vector<std::string> names;
  if (host.listDir(folder, names) != platform::FsError::None) {
    error = "cannot list the folder " + folder;
    return false;
  }
  for (const std::string& n : names) {
    const std::string path = folder + "/" + n;
    platform::HostStat st;
    if (host.stat(path, st) != platform::FsError::None || st.isDir) {
      notes.push_back(path + ": not a file, left out");
      continue;
    }
    if (!platform::DosFileSystem::IsDosName(n)) {
      notes.push_back(path + ": not a DOS name (KAVUTIL does not see it), left out");
      continue;
    }
    std::unique_ptr<platform::HostFile> file;
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    std::size_t got = 0;
    if (host.open(path, platform::HostOpen::Read, file) != platform::FsError::None ||
        (st.size != 0 && (file->read(0, bytes.data(), bytes.size(), got) != platform::FsError::None || got != bytes.size()))) {
      error = "cannot read " + path;
      return false;
    }
    out.push_back(FolderFile{n, std::move(bytes)});
  }
  return true;
}

// Record files as one source; text files (when textFolder is given) into that folder of the sources.
bool DumpFolder(platform::HostFs& host, const std::string& folder, const std::set<std::string>& skip,
                const std::string& recordSource, const std::string& textFolder, const std::string& heading,
                bool oldDisk, Sources& out, std::vector<std::string>& notes, std::string& error) {
  std::vector<FolderFile> files;
  if (!ReadFolder(host, folder, files, notes, error)) return false;
  std::string text = heading;
  for (const FolderFile& f : files) {
    if (skip.count(UpperCaseAscii(f.name)) != 0) continue;
    if (!textFolder.empty() && TextCopyGivesBack(f.bytes) && !f.bytes.empty()) {
      out[textFolder + "/" + f.name] = WithoutCr(f.bytes);
      continue;
    }
    std::string one = RecordFileText(f.name, f.bytes, oldDisk);
    std::vector<RecordFile> again;
    std::string parseError;
    if (!ParseRecordFiles(one, again, parseError) || again.size() != 1 || again[0].bytes != f.bytes) {
      error = "the dump of " + folder + "/" + f.name + " does not give it back";
      return false;
    }
    text += "\n" + one;
  }
  if (!recordSource.empty()) out[recordSource] = text;
  return true;
}

}  // namespace

bool DumpInstallationFiles(const std::optional<std::string>& init, const std::optional<std::string>& user,
                           const std::optional<std::string>& site, Sources& out, std::string& error) {
  platform::MemoryHostFs memory;
  memory.makeDir(kMemoryInstall);
  memory.setWorkingDirectory(kMemoryInstall);
  const std::string dir = std::string(kMemoryInstall) + "/";
  if (init) memory.writeFile(dir + "KAVINIT.DAT", *init);
  if (user) memory.writeFile(dir + "KAVUSER.DAT", *user);
  if (site) memory.writeFile(dir + "KAVSITE.DAT", *site);

  // The program opens them; what it reads is kept.
  UserValues values;
  std::vector<std::vector<KeepValue>> siteRecords;
  const int records = site ? static_cast<int>((site->size() + kSiteRecordLength - 1) / kSiteRecordLength) : 0;
  {
    Reading reading(memory);
    Context& ctx = reading.ctx;
    std::string step;
    try {
      OpenAsTheProgram(ctx, records, step,
                       [&](int record) { siteRecords.push_back(FormatEntries(ctx, record == 1 ? 10 : 11)); });
    } catch (const platform::ProgramEnd&) {
      error = ctx.errorMessage;
      return false;
    }
  }
  // The values of the user file once more, as its groups left them (the site records' keep
  // tables were emptied meanwhile).
  {
    Reading reading(memory);
    Context& ctx = reading.ctx;
    try {
      ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kUserFile, kMustExist));
      for (int group = 1; group <= 9; ++group) {
        HandleSettingsStatus(ctx, SettingsOf(ctx).read(group, 1));
      }
    } catch (const platform::ProgramEnd&) {
      error = ctx.errorMessage;
      return false;
    }
    values.st = Settings(ctx);
    values.validation = ctx.validation;
    values.keep13 = KeepInt(ctx, keep::kUserRecord1Byte70);
    values.keep14 = KeepInt(ctx, keep::kDatabaseSet);
    values.keep17 = KeepInt(ctx, keep::kUserRecord4Byte90);
    for (int n = 1; n <= kPathCount; ++n) {
      values.storedPaths[static_cast<std::size_t>(n)] =
          TextAt(user->substr(std::min(user->size(), static_cast<std::size_t>(12 + (n - 1) / 3) * 128)),
                 (n - 1) % 3 * 42 + 1, 42);
    }
  }

  const std::string initText = streamtext::Dump(*init);
  const std::string noSite = "unformatted\nsettings\n";
  InstallationFiles built;
  std::string userText = UserText(values);
  if (!BuildInstallationFiles(initText, userText, noSite, built, error)) {
    error = "the dump of KAVUSER.DAT does not build: " + error;
    return false;
  }
  const std::string userSize = SizeLine(*user, built.user);
  const auto userPatches = Differences(*user, built.user, kUserRecordLength);
  if (!userPatches.empty() || !userSize.empty()) {
    userText += "\n# bytes the settings above do not give back\n";
    for (const auto& [record, runs] : userPatches) userText += "record " + std::to_string(record) + "\n" + BytesLines(runs);
    userText += userSize;
  }

  std::string siteText = SiteText(siteRecords, {}, "", false, "");
  std::string why;
  bool unformatted = false;
  if (!BuildInstallationFiles(initText, userText, siteText, built, why)) {
    unformatted = true;
    built.site.clear();
  }
  siteText = SiteText(siteRecords, Differences(*site, built.site, kSiteRecordLength), SizeLine(*site, built.site),
                      unformatted, why);

  // Generated once more, the three sources must give the three files back.
  if (!BuildInstallationFiles(initText, userText, siteText, built, error)) {
    error = "the dump does not build: " + error;
    return false;
  }
  const struct {
    const char* name;
    const std::string& built;
    const std::string& file;
  } checks[] = {{"KAVINIT.DAT", built.init, *init}, {"KAVUSER.DAT", built.user, *user}, {"KAVSITE.DAT", built.site, *site}};
  for (const auto& c : checks) {
    if (c.built != c.file) {
      error = std::string("the dump of ") + c.name + " does not give it back";
      return false;
    }
  }
  out["kavinit.txt"] = "# KAVINIT.DAT, dumped: the program initialisation file in the stream tool's text form.\n" + initText;
  out["kavuser.txt"] = userText;
  out["kavsite.txt"] = siteText;
  return true;
}

bool DumpInstallation(platform::HostFs& host, const std::string& installDir, const DumpFolders& folders, Sources& out,
                      std::vector<std::string>& notes, std::string& error) {
  platform::ReadOnlyHostFs view(host);
  platform::DosFileSystem dos(view, "C=" + installDir);
  auto read = [&](const char* name) -> std::optional<std::string> {
    const platform::DosResolved r = dos.resolve(std::string("C:\\") + name);
    if (r.error != platform::FsError::None || !r.exists || r.isDir) return std::nullopt;
    platform::HostStat st;
    std::unique_ptr<platform::HostFile> file;
    if (view.stat(r.hostPath, st) != platform::FsError::None ||
        view.open(r.hostPath, platform::HostOpen::Read, file) != platform::FsError::None) {
      return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    std::size_t got = 0;
    if (!bytes.empty() && file->read(0, bytes.data(), bytes.size(), got) != platform::FsError::None) return std::nullopt;
    bytes.resize(got);
    return bytes;
  };
  out.clear();
  if (!DumpInstallationFiles(read("KAVINIT.DAT"), read("KAVUSER.DAT"), read("KAVSITE.DAT"), out, error)) return false;

  const std::string recordForm =
      "# in the form of demo/olddata.txt: file \"NAME\" LENGTH records COUNT, then fields laid over the records\n";
  if (!DumpFolder(view, installDir, {"KAVINIT.DAT", "KAVUSER.DAT", "KAVSITE.DAT"}, "kavfiles.txt", "kav20",
                  "# The installation's further record files, dumped.\n" + recordForm, false, out, notes, error)) {
    return false;
  }
  const struct {
    const std::string& folder;
    const char* source;
    const char* text;
    const char* heading;
  } others[] = {{folders.oldData, "olddata.txt", "", "# The old data disk of release 1.5, dumped.\n"},
                {folders.oldProgram, "oldprogram.txt", "", "# The old program disk of release 1.5, dumped.\n"},
                {folders.boot, "bootfiles.txt", "boot", "# The boot disk's record files, dumped.\n"}};
  for (const auto& o : others) {
    if (o.folder.empty()) {
      if (std::string(o.text).empty()) out[o.source] = std::string(o.heading) + "# (none asked for)\n";
      continue;
    }
    const bool oldDisk = std::string(o.text).empty();
    if (!DumpFolder(view, o.folder, {}, o.source, o.text, std::string(o.heading) + recordForm, oldDisk, out, notes,
                    error)) {
      return false;
    }
  }
  return true;
}

}  // namespace kav::demo
