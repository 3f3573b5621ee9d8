// Parsers of the demo sources.
#include "tools/kavdemo/demosource.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>

#include "common/fields.h"
#include "common/mbf.h"
#include "kavutil/oldrelease.h"

namespace kav::demo {
namespace {

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit. Callers test for the negative
// value before they join two digits: "4F" gives 4 * 16 + 15 = 79.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The carriage return counts as a blank, so a source with CR LF line ends gives the same tokens as
// one with LF alone.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Is the token the word, written bare (not quoted)?
bool IsWord(const Token& t, std::string_view word) { return !t.quoted && t.text == word; }

std::string At(const SourceLine& l) { return "line " + std::to_string(l.number) + ": "; }

// The result is false in every case, so a parser can refuse a line with `return Fail(...)`. The
// message replaces one that is already there: when a caller fails again after a Reader method did,
// the caller's wording is what remains.
bool Fail(std::string& error, const SourceLine& l, const std::string& what) {
  error = At(l) + what;
  return false;
}

// A decimal number that is the whole word.
bool Number(const Token& t, double& v) {
  if (t.quoted || t.text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(t.text.c_str(), &end);
  // strtod stops at the first character it cannot use, so the end test refuses "12x". It also
  // accepts "inf" and "nan" and gives infinity on overflow; isfinite refuses those.
  return end == t.text.c_str() + t.text.size() && std::isfinite(v);
}

bool Whole(const Token& t, long lo, long hi, int& v) {
  double d = 0;
  // The range is tested while the value is still a double, because casting a double that does not
  // fit an int is undefined. The bounds are inclusive and must themselves fit an int. "1e3" passes
  // as 1000, "2.5" is refused.
  if (!Number(t, d) || d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi)) return false;
  v = static_cast<int>(d);
  return true;
}

// Statement readers: each checks the count and kinds of the tokens after the key.
struct Reader {
  // Both members are references, so a Reader serves one line and must not outlive it or the
  // caller's error text. Token 0 is the key; the values start at index 1.
  const SourceLine& line;
  std::string& error;

  // n includes the key: count(2) means a key with one value, and the message therefore reports n -
  // 1.
  bool count(std::size_t n) {
    if (line.tokens.size() == n) return true;
    return Fail(error, line, "`" + line.tokens[0].text + "` takes " + std::to_string(n - 1) + " value(s)");
  }
  bool whole(std::size_t i, long lo, long hi, int& v) {
    if (i < line.tokens.size() && Whole(line.tokens[i], lo, hi, v)) return true;
    return Fail(error, line, "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + " is due");
  }
  bool real(std::size_t i, float& v) {
    double d = 0;
    // A double beyond the float range is refused before the cast, which would be undefined for it;
    // 1e39 fails here although Number accepts it.
    if (i < line.tokens.size() && Number(line.tokens[i], d) && std::fabs(d) <= FLT_MAX) {
      v = static_cast<float>(d);
      return true;
    }
    return Fail(error, line, "a number is due");
  }
  // The length is measured after the escapes are decoded, so \x41 counts as one character. An
  // empty quoted text passes.
  bool text(std::size_t i, std::string& v, std::size_t longest) {
    if (i >= line.tokens.size() || !line.tokens[i].quoted) return Fail(error, line, "a quoted text is due");
    if (line.tokens[i].text.size() > longest) {
      return Fail(error, line, "the text is longer than " + std::to_string(longest) + " characters");
    }
    v = line.tokens[i].text;
    return true;
  }
};

using Setter = std::function<bool(Reader&)>;

// The setter keeps a reference to its target, so the target must live as long as the table that
// holds the setter. The count is checked first, so a missing or extra value is reported as such
// and leaves the target alone.
Setter WholeKey(int& target, long lo, long hi) {
  return [&target, lo, hi](Reader& r) { return r.count(2) && r.whole(1, lo, hi, target); };
}
Setter RealKey(float& target) {
  return [&target](Reader& r) { return r.count(2) && r.real(1, target); };
}
Setter TextKey(std::string& target, std::size_t longest) {
  return [&target, longest](Reader& r) { return r.count(2) && r.text(1, target, longest); };
}

// FROM V V ...: entries of a numbered table from FROM on.
template <class T, std::size_t N>
bool TableRow(Reader& r, std::array<T, N>& table) {
  int from = 0;
  // Entry 0 exists in the array but cannot be set from a source; rows address entries 1 to N - 1.
  const long last = static_cast<long>(N) - 1;
  if (r.line.tokens.size() < 2 || !r.whole(0, 1, last, from)) return false;
  // The tokens are FROM and the values, so the last entry written is FROM + tokens - 2. "5 1 2 3"
  // has four tokens and fills entries 5, 6 and 7.
  if (static_cast<long>(from) + static_cast<long>(r.line.tokens.size()) - 2 > last) {
    return Fail(r.error, r.line, "the row runs past entry " + std::to_string(last));
  }
  for (std::size_t i = 1; i < r.line.tokens.size(); ++i) {
    T& slot = table[static_cast<std::size_t>(from) + i - 1];
    // The element type chooses the reader: int tables take whole numbers from 0 to 255, the others
    // take reals. Values before a refused one have already been stored.
    if constexpr (std::is_same_v<T, int>) {
      if (!r.whole(i, 0, 255, slot)) return false;
    } else {
      if (!r.real(i, slot)) return false;
    }
  }
  return true;
}

// A word of hexadecimal digits, two a byte.
bool HexBytes(const Token& t, std::string& out) {
  if (t.quoted || t.text.empty() || t.text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < t.text.size(); i += 2) {
    const int hi = HexDigit(t.text[i]), lo = HexDigit(t.text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// `size BYTES`: true when the line is one (error set when it is a bad one).
bool SizeLine(Reader& r, Patches& patches, bool& bad) {
  bad = false;
  if (!IsWord(r.line.tokens[0], "size")) return false;
  int n = 0;
  // The return value says whether the line was a `size` line, `bad` whether it was refused; the
  // caller needs both, since a bad `size` line must not go on to the section parsers.
  bad = !(r.count(2) && r.whole(1, 0, 1 << 30, n));
  if (!bad) patches.size = static_cast<std::size_t>(n);
  return true;
}

// The lines of a settings file's source in order: a `size` line, which may stand anywhere, goes
// to patches, every other line to `each`. False at the first line that is refused.
template <class Each>
bool EachSettingLine(const std::vector<SourceLine>& lines, Patches& patches, std::string& error, Each&& each) {
  for (const SourceLine& line : lines) {
    Reader r{line, error};
    bool bad = false;
    if (SizeLine(r, patches, bad)) {
      if (bad) return false;
      continue;
    }
    if (!each(r, line)) return false;
  }
  return true;
}

// `bytes POSITION HEX` in the section of record `record` of a file of records of `length` bytes.
bool BytesLine(Reader& r, Patches& patches, int record, int length) {
  // POSITION counts from 1 within the record, while the stored run offset counts from 0 within the
  // file. With records of 128 bytes, position 5 of record 3 becomes 2 * 128 + 4 = 260.
  int p = 0;
  std::string bytes;
  if (!r.count(3) || !r.whole(1, 1, length, p)) return false;
  if (!HexBytes(r.line.tokens[2], bytes)) return Fail(r.error, r.line, "hexadecimal digits, two a byte, are due");
  // A run may end on the last byte of its record but not spill into the next: with a length of
  // 128, two bytes fit at position 127 and not at 128.
  if (p - 1 + static_cast<int>(bytes.size()) > length) {
    return Fail(r.error, r.line, "the bytes run past the record length " + std::to_string(length));
  }
  patches.runs.emplace_back(static_cast<std::size_t>(record - 1) * static_cast<std::size_t>(length) +
                                static_cast<std::size_t>(p - 1),
                            std::move(bytes));
  return true;
}

}  // namespace

void Patches::apply(std::string& file) const {
  // The size is set before the runs are laid, cutting the file or filling it with NULs. A run that
  // reaches past that size makes the file longer again: size 100 with four bytes at offset 98 ends
  // at 102.
  if (size) file.resize(*size, '\0');
  // Runs are laid in source order, so where two overlap the later one wins.
  for (const auto& [at, bytes] : runs) {
    if (at + bytes.size() > file.size()) file.resize(at + bytes.size(), '\0');
    file.replace(at, bytes.size(), bytes);
  }
}

// Both quoted and bare tokens come out of here, and the quoted flag is kept because the parsers
// use it to tell text from keywords and numbers. On failure, the lines read so far remain in
// `lines`.
bool SplitLines(std::string_view text, std::vector<SourceLine>& lines, std::string& error) {
  lines.clear();
  int number = 0;
  std::size_t i = 0;
  while (i <= text.size()) {
    const std::size_t end = std::min(text.find('\n', i), text.size());
    const std::string_view s = text.substr(i, end - i);
    // Blank and comment lines are counted too, so messages name the line as an editor shows it.
    ++number;
    SourceLine line;
    line.number = number;
    std::size_t k = 0;
    while (k < s.size()) {
      if (IsBlank(s[k])) {
        ++k;
      } else if (s[k] == '#') {
        // The rest of the line is a comment. A # inside quotes never gets here, because the quoted
        // branch consumes it as text.
        break;
      } else if (s[k] == '"') {
        Token t;
        t.quoted = true;
        ++k;
        for (;;) {
          if (k >= s.size()) {
            error = "line " + std::to_string(number) + ": text without its closing quote";
            return false;
          }
          if (s[k] == '"') {
            ++k;
            break;
          }
          if (s[k] == '\\' && k + 1 < s.size() && (s[k + 1] == '"' || s[k + 1] == '\\')) {
            t.text += s[k + 1];
            k += 2;
          } else if (s[k] == '\\' && k + 3 < s.size() && s[k + 1] == 'x' && HexDigit(s[k + 2]) >= 0 &&
                     HexDigit(s[k + 3]) >= 0) {
            t.text += static_cast<char>(HexDigit(s[k + 2]) * 16 + HexDigit(s[k + 3]));
            k += 4;
          } else {
            t.text += s[k++];
          }
        }
        // The token is kept even when its text is empty, so "" counts as a value.
        line.tokens.push_back(std::move(t));
      } else {
        // A bare word also ends at a quote or a #, so ab"cd" gives two tokens. The branches above
        // guarantee that its first character is taken, which keeps the loop moving.
        Token t;
        while (k < s.size() && !IsBlank(s[k]) && s[k] != '#' && s[k] != '"') t.text += s[k++];
        line.tokens.push_back(std::move(t));
      }
    }
    // Lines without tokens are dropped here; the parsers read tokens[0] without a test and depend
    // on this.
    if (!line.tokens.empty()) lines.push_back(std::move(line));
    if (end >= text.size()) break;
    i = end + 1;
  }
  return true;
}

// First builds a table from section and key to a setter bound to a field of `out`, then runs every
// line through it. `out` is not reset, so a setting the source leaves out keeps the value the
// caller had there, and a refused source leaves it partly filled.
bool ParseUserSource(std::string_view text, UserSource& out, std::string& error) {
  std::vector<SourceLine> lines;
  if (!SplitLines(text, lines, error)) return false;
  SettingsState& st = out.settings;
  ValidationSettings& v = out.validation;
  // These are read as whole numbers and copied to the float fields only after the whole source has
  // passed. They start afresh here, so without a line in the source keep14 becomes 1 and the other
  // two 0.
  int keep13 = 0, keep14 = 1, keep17 = 0;

  std::map<std::string, std::map<std::string, Setter>> sections;
  sections["record 1"] = {
      {"header",
       [&st](Reader& r) {
         int version = 0;
         std::string id;
         if (!r.count(3) || !r.whole(1, -32768, 32767, version) || !r.text(2, id, 12)) return false;
         st.header = Int16Bytes(static_cast<std::int16_t>(version)) + FixedText(id, 12);
         return true;
       }},
      {"value-a", WholeKey(st.record1A, 0, 255)},
      {"keep13", WholeKey(keep13, 0, 255)},
      {"keep14", WholeKey(keep14, 0, 255)},
      {"value-b", WholeKey(st.record1B, -32768, 32767)},
      {"value-c", RealKey(st.record1C)},
      {"value-d", RealKey(st.record1D)},
  };
  auto& r3 = sections["record 3"];
  r3["value-a"] = WholeKey(st.record3A, 0, 255);
  r3["value-b"] = WholeKey(st.record3B, 0, 255);
  const std::array<std::size_t, 6> widths3{30, 30, 1, 30, 1, 8};
  for (std::size_t i = 0; i < 6; ++i) {
    r3[std::string("text-") + static_cast<char>('a' + i)] = TextKey(st.record3Text[i], widths3[i]);
  }
  auto& r4 = sections["record 4"];
  r4["text-a"] = TextKey(st.record4TextA, 30);
  r4["text-b"] = TextKey(st.record4TextB, 30);
  for (std::size_t i = 0; i < 4; ++i) r4[std::string("real-") + static_cast<char>('a' + i)] = RealKey(st.record4Real[i]);
  r4["currency"] = TextKey(v.currencySymbol, 1);
  r4["money-decimals"] = WholeKey(v.moneyDecimals, 0, 255);
  r4["symbol-after"] = WholeKey(v.symbolAfter, 0, 255);
  r4["symbol-blanks"] = WholeKey(v.symbolBlanks, 0, 255);
  r4["date-order"] = WholeKey(v.dateOrder, 0, 255);
  r4["date-separator"] = TextKey(v.dateSeparator, 1);
  for (std::size_t i = 0; i < 11; ++i) {
    // Letter f is not a number: its key is char-f below, which takes a text of at most one
    // character. The numeric keys are thus value-a to value-e and value-g to value-k.
    if (i == 5) continue;
    r4[std::string("value-") + static_cast<char>('a' + i)] = WholeKey(st.record4Value[i], 0, 255);
  }
  r4["char-f"] = TextKey(st.record4F, 1);
  r4["keep17"] = WholeKey(keep17, 0, 255);

  std::string section;
  // Not zero only inside a `record N` section. It gives `bytes` lines their record, and the named
  // sections set it back to 0, so `bytes` is not taken as a patch there.
  int sectionRecord = 0;
  std::string code;
  const bool read = EachSettingLine(lines, out.patches, error, [&](Reader& r, const SourceLine& line) {
    const Token& key = line.tokens[0];
    if (IsWord(key, "record") && line.tokens.size() == 2) {
      if (!r.whole(1, 1, 32767, sectionRecord)) return false;
      section = "record " + std::to_string(sectionRecord);
      return true;
    }
    // Tested before the section's own keys, so `bytes` works in any record, including those that
    // have no named settings.
    if (sectionRecord != 0 && IsWord(key, "bytes")) {
      if (!BytesLine(r, out.patches, sectionRecord, kUserRecordLength)) return false;
      return true;
    }
    if (!key.quoted && line.tokens.size() == 1 &&
        (key.text == "colours" || key.text == "code" || key.text == "values" || key.text == "paths")) {
      section = key.text;
      sectionRecord = 0;
      return true;
    }
    if (section.empty()) return Fail(error, line, "a section (record N, colours, code, values, paths) is due first");
    if (section == "colours") {
      if (IsWord(key, "tail")) {
        std::string tail;
        if (!r.count(2) || !r.text(1, tail, kColourTailLength)) return false;
        tail.resize(kColourTailLength, '\0');
        st.colourTail = tail;
      } else if (!TableRow(r, st.colours)) {
        return false;
      }
    } else if (section == "values") {
      if (!TableRow(r, st.values)) return false;
    } else if (section == "code") {
      // The key token is itself a piece of text here, so the loop starts at 0. Pieces are joined
      // across tokens and lines without a separator; each is checked alone, then the total below.
      for (std::size_t i = 0; i < line.tokens.size(); ++i) {
        std::string part;
        if (!r.text(i, part, kCodeTextLength)) return false;
        code += part;
      }
      if (code.size() > static_cast<std::size_t>(kCodeTextLength)) {
        return Fail(error, line, "the code text is longer than " + std::to_string(kCodeTextLength) + " characters");
      }
    } else if (section == "paths") {
      int n = 0;
      std::string path;
      if (!r.count(2) || !r.whole(0, 1, 18, n) || !r.text(1, path, 42)) return false;
      out.paths[static_cast<std::size_t>(n)] = path;
    } else {
      const auto found = sections.find(section);
      if (found == sections.end()) return Fail(error, line, "only `bytes` lines are due in " + section);
      const auto& keys = found->second;
      const auto it = key.quoted ? keys.end() : keys.find(key.text);
      if (it == keys.end()) return Fail(error, line, "no setting `" + key.text + "` in " + section);
      if (!it->second(r)) return false;
    }
    return true;
  });
  if (!read) return false;
  // Short code text is filled with blanks to its fixed length; without a code section it is all
  // blanks.
  code.resize(static_cast<std::size_t>(kCodeTextLength), ' ');
  st.codeText = code;
  if (st.colourTail.empty()) st.colourTail.assign(kColourTailLength, '\0');
  out.keep13 = static_cast<float>(keep13);
  out.keep14 = static_cast<float>(keep14);
  out.keep17 = static_cast<float>(keep17);
  return true;
}

// Records must come in file order: `settings` as record 1, then templates 2, 3 and so on without a
// gap. Item and `bytes` lines belong to the record opened last. `source` is emptied first, so
// nothing from an earlier parse remains.
bool ParseSiteSource(std::string_view text, SiteSource& source, std::string& error) {
  std::vector<SourceLine> lines;
  if (!SplitLines(text, lines, error)) return false;
  source = SiteSource{};
  std::vector<SiteRecord>& out = source.records;
  const bool read = EachSettingLine(lines, source.patches, error, [&](Reader& r, const SourceLine& line) {
    const Token& key = line.tokens[0];
    if (IsWord(key, "unformatted")) {
      if (!r.count(1)) return false;
      if (!out.empty()) return Fail(error, line, "`unformatted` comes before the settings record");
      source.unformatted = true;
      return true;
    }
    if (!out.empty() && IsWord(key, "bytes")) {
      if (!BytesLine(r, source.patches, out.back().record, kSiteRecordLength)) return false;
      return true;
    }
    if (IsWord(key, "settings")) {
      if (!r.count(1)) return false;
      if (!out.empty()) return Fail(error, line, "the settings record comes first, once");
      out.push_back(SiteRecord{1, {}});
      return true;
    }
    if (IsWord(key, "template")) {
      int n = 0;
      if (!r.count(2) || !r.whole(1, 2, 32767, n)) return false;
      if (out.empty() || out.back().record + 1 != n) {
        return Fail(error, line, "templates follow the settings record in order: template " +
                                     std::to_string(out.empty() ? 2 : out.back().record + 1) + " is due");
      }
      out.push_back(SiteRecord{n, {}});
      return true;
    }
    if (out.empty()) return Fail(error, line, "`settings` or `template N` is due first");
    if (source.unformatted) return Fail(error, line, "an unformatted site file holds `bytes` lines only");
    KeepItem item;
    const std::string& range = key.text;
    // The search starts at the second character, so a leading minus is not taken for the range
    // dash; "-5" stays whole and fails the lower bound of 1.
    const std::size_t dash = range.find('-', 1);
    const Token firstTok{false, range.substr(0, dash)};
    const Token lastTok{false, dash == std::string::npos ? range.substr(0) : range.substr(dash + 1)};
    // The first entry must be read before the last, since it is the lower bound for it: "5-9"
    // gives 5 to 9, a lone "5" gives 5 to 5, and "9-5" is refused.
    if (key.quoted || !Whole(firstTok, 1, KeepTable::kEntries, item.first) ||
        !Whole(lastTok, item.first, KeepTable::kEntries, item.last)) {
      return Fail(error, line, "a keep entry or a run FIRST-LAST within 1-" + std::to_string(KeepTable::kEntries) + " is due");
    }
    if (!r.count(2)) return false;
    if (line.tokens[1].quoted) {
      item.isText = true;
      item.text = line.tokens[1].text;
    } else if (!r.real(1, item.number)) {
      return false;
    }
    out.back().items.push_back(std::move(item));
    return true;
  });
  if (!read) return false;
  if (out.empty()) {
    error = "no settings record";
    return false;
  }
  return true;
}

// Each file is built in memory at its full size, and the lines after its `file` line overwrite
// parts of it. What no line touches stays NUL.
bool ParseRecordFiles(std::string_view text, std::vector<RecordFile>& out, std::string& error) {
  std::vector<SourceLine> lines;
  if (!SplitLines(text, lines, error)) return false;
  out.clear();
  for (const SourceLine& line : lines) {
    Reader r{line, error};
    const Token& key = line.tokens[0];
    if (IsWord(key, "file")) {
      RecordFile f;
      if (!r.count(5) || !r.text(1, f.name, 12) || !r.whole(2, 1, 32767, f.recordLength)) return false;
      if (!IsWord(line.tokens[3], "records")) return Fail(error, line, "`records COUNT` is due");
      if (!r.whole(4, 0, 32767, f.records)) return false;
      // The limit is 16,777,216 bytes: 32767 records of 512 bytes (16,776,704) pass, of 513 bytes
      // (16,809,471) do not.
      if (static_cast<long long>(f.records) * f.recordLength > (1LL << 24)) {
        return Fail(error, line, "the file is too large for a demo");
      }
      f.bytes.assign(static_cast<std::size_t>(f.records) * static_cast<std::size_t>(f.recordLength), '\0');
      out.push_back(std::move(f));
      continue;
    }
    if (out.empty()) return Fail(error, line, "`file \"NAME\" LENGTH records COUNT` is due first");
    RecordFile& f = out.back();
    if (IsWord(key, "size")) {
      int n = 0;
      const long long full = static_cast<long long>(f.records) * f.recordLength;
      if (!r.count(2) || !r.whole(1, 0, 1 << 30, n)) return false;
      // Only the last record may be cut short. Ten records of 128 bytes allow sizes from 1153 to
      // 1280; a file of no records allows only 0.
      if (n > full || n <= full - f.recordLength) {
        return Fail(error, line, "the size must lie within the last record");
      }
      f.bytes.resize(static_cast<std::size_t>(n));
      continue;
    }
    // Lays bytes at position p (from 1) of record n.
    auto lay = [&](int n, int p, const std::string& bytes) {
      if (p < 1 || p - 1 + static_cast<int>(bytes.size()) > f.recordLength) {
        return Fail(error, line, "the field runs past the record length " + std::to_string(f.recordLength));
      }
      const std::size_t at = static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(f.recordLength) +
                             static_cast<std::size_t>(p - 1);
      // This catches what the record check cannot: a field in the part that an earlier `size` line
      // cut off, and header words for a file that has no records.
      if (at + bytes.size() > f.bytes.size()) return Fail(error, line, "the field runs past the size of the file");
      f.bytes.replace(at, bytes.size(), bytes);
      return true;
    };
    if (IsWord(key, "header-words")) {
      if (!r.count(5)) return false;
      for (int k = 1; k <= 4; ++k) {
        int w = 0;
        if (!r.whole(static_cast<std::size_t>(k), -32768, 32767, w)) return false;
        // Word k goes to position 1 + 2k, so the four fill positions 3 to 10 of record 1, each
        // lowered by k times the offset. With an offset of 10, a third word of 100 would be stored
        // as 70. The result can leave the 16-bit range although the source value was within it,
        // hence the second check.
        const int stored = w - k * kOldMasterHeaderOffset;
        if (stored < -32768 || stored > 32767) return Fail(error, line, "a header word does not fit 16 bits when stored");
        if (!lay(1, 1 + 2 * k, Int16Bytes(static_cast<std::int16_t>(stored)))) return false;
      }
      continue;
    }
    if (!IsWord(key, "record")) return Fail(error, line, "`record N FIELD ...` is due");
    int n = 0;
    if (line.tokens.size() < 2 || !r.whole(1, 1, f.records, n)) return false;
    // The fields follow in threes from token 2, so one line can fill several fields of its record.
    std::size_t i = 2;
    while (i < line.tokens.size()) {
      // A quoted kind becomes an empty string, which matches no kind and is refused at the end of
      // the chain.
      const std::string kind = line.tokens[i].quoted ? std::string() : line.tokens[i].text;
      int p = 0;
      if (i + 2 >= line.tokens.size() || !r.whole(i + 1, 1, f.recordLength, p)) {
        return Fail(error, line, "a field is KIND POSITION VALUE");
      }
      std::string bytes;
      if (kind == "text") {
        // The text is laid without padding: only its own characters are replaced, and the rest of
        // the field keeps what was there before.
        if (!r.text(i + 2, bytes, static_cast<std::size_t>(f.recordLength))) return false;
      } else if (kind == "int") {
        int x = 0;
        if (!r.whole(i + 2, -32768, 32767, x)) return false;
        bytes = Int16Bytes(static_cast<std::int16_t>(x));
      } else if (kind == "byte") {
        int x = 0;
        if (!r.whole(i + 2, 0, 255, x)) return false;
        bytes.assign(1, static_cast<char>(static_cast<unsigned char>(x)));
      } else if (kind == "real") {
        float x = 0;
        if (!r.real(i + 2, x)) return false;
        bytes = FloatToMbf(x);
      } else if (kind == "hex") {
        if (!HexBytes(line.tokens[i + 2], bytes)) return Fail(error, line, "hexadecimal digits, two a byte, are due");
      } else {
        return Fail(error, line, "a field kind is text, int, byte, real or hex");
      }
      // Fields are laid at once, in order, so a later one may overwrite an earlier one, also from
      // another line for the same record.
      if (!lay(n, p, bytes)) return false;
      i += 3;
    }
  }
  return true;
}

}  // namespace kav::demo
