#pragma once
// The text forms of the demo sources (user settings, site settings and templates, record files
// of the old disks) and their parsers.
//
// Common to all: one statement a line; `#` outside a quoted text starts a comment; a word is a
// run of non-blank characters; a text is in double quotes, where \" \\ and \xHH stand for a
// quote, a backslash and the byte HH, and any other backslash is itself (so "C:\KAV20" reads as
// written). Numbers are decimal.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/context.h"
#include "settings/settings.h"

namespace kav::demo {

struct Token {
  bool quoted = false;
  std::string text;
};

struct SourceLine {
  int number = 0;
  std::vector<Token> tokens;
};

// Splits a source into its non-empty statements; false with "line N: ..." in error.
bool SplitLines(std::string_view text, std::vector<SourceLine>& lines, std::string& error);

// Bytes laid over a file once its fields are written, for what the fields do not give back
// (the dump writes them):
//   size BYTES                    the file's length (cut, or filled up with NUL bytes)
//   bytes POSITION HEX            inside a record's section: the bytes from that position on
struct Patches {
  std::optional<std::size_t> size;
  std::vector<std::pair<std::size_t, std::string>> runs;  // file offset (from 0), bytes
  void apply(std::string& file) const;
};

constexpr int kUserRecordLength = 128;
constexpr int kSiteRecordLength = 204;

// ---- The user file (demo/kavuser.txt) ----
//
//   record 1                      header VERSION "ID", value-a, keep13, keep14, value-b,
//                                 value-c, value-d
//   record 3                      value-a, value-b, text-a ... text-f
//   record 4                      text-a, text-b, real-a ... real-d, currency, money-decimals,
//                                 symbol-after, symbol-blanks, date-order, date-separator,
//                                 value-a ... value-e, char-f, value-g, keep17,
//                                 value-h ... value-k
//   colours                       FROM V V ...  (entries from FROM on), tail "TEXT"
//   code                          "TEXT" ...    (appended in order; filled up with blanks)
//   values                        FROM V V ...
//   paths                         N "PATH"
//   record N                      any record (2, 5-18 and beyond as well): `bytes` lines only
struct UserSource {
  SettingsState settings;
  ValidationSettings validation;
  float keep13 = 0;
  float keep14 = 1;
  float keep17 = 0;
  std::array<std::string, 19> paths{};
  Patches patches;
};
bool ParseUserSource(std::string_view text, UserSource& out, std::string& error);

// ---- The site file (demo/kavsite.txt) ----
//
//   settings                      record 1, written through format 10
//   template N                    record N (2 and up), written through format 11
//     ENTRY VALUE                 a keep entry, or FIRST-LAST for a run, and a number or a text
//   unformatted                   before `settings`: the records are not written through the
//                                 formats, the file is its `bytes` lines alone
struct KeepItem {
  int first = 0;
  int last = 0;
  bool isText = false;
  float number = 0;
  std::string text;
};
struct SiteRecord {
  int record = 0;
  std::vector<KeepItem> items;
};
struct SiteSource {
  std::vector<SiteRecord> records;  // in increasing order, 1 to n without gaps
  bool unformatted = false;
  Patches patches;
};
bool ParseSiteSource(std::string_view text, SiteSource& out, std::string& error);

// ---- Record files of the old disks (demo/olddata.txt, demo/oldprogram.txt) ----
//
//   file "NAME" LENGTH records COUNT   a file of COUNT records of LENGTH bytes, all NUL
//   size BYTES                         the file's length, when its last record is cut short
//   header-words W1 W2 W3 W4           record 1 bytes 3-10 of an old master: word k is stored
//                                      as Wk - k x the old master's header offset
//   record N FIELD ...                 fields laid over record N:
//                                        text P "TEXT"   the bytes from position P
//                                        int P V         16-bit little-endian integer
//                                        real P V        4-byte real
//                                        byte P V        one byte 0-255
//                                        hex P HEX       the bytes written in hexadecimal
struct RecordFile {
  std::string name;
  int recordLength = 0;
  int records = 0;
  std::string bytes;  // records x recordLength (or the size given), fields applied
};
bool ParseRecordFiles(std::string_view text, std::vector<RecordFile>& out, std::string& error);

}  // namespace kav::demo
