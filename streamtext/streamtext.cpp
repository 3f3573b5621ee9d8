// The text form of stream files: parsing and compiling it, and dumping stream files into it.
#include "streamtext/streamtext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "channels/streamcodec.h"
#include "common/context.h"
#include "common/fields.h"
#include "common/mbf.h"

namespace kav::streamtext {

namespace codec = streamcodec;

namespace {

// ---- Lexing ----

struct Tok {
  // Eof is the default kind, so a freshly made Tok serves as the end marker that Lex appends.
  enum Kind { Word, Number, Text, Eof } kind = Eof;
  std::string text;  // the word, the number as written, or the text's bytes
  // Zero means no suffix was written, which leaves the choice of the stored form to the encoder.
  char suffix = 0;   // b, w, r for numbers; n for texts
  int line = 0;
};

// A '#' ends a token as a blank does, so "5#note" is the number 5 and a comment. Lex checks this
// after each token, which makes "12ab" an error instead of a number and a word.
bool IsEndOfToken(std::string_view s, std::size_t i) {
  return i >= s.size() || std::isspace(static_cast<unsigned char>(s[i])) || s[i] == '#';
}

// Gives 0 to 15, or -1 for any other character, so that callers can use the one function both as a
// test (>= 0) and for the value.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The cast matters: std::isdigit is undefined for negative values, and bytes above 127 are
// negative where char is signed.
bool IsDigitAt(std::string_view s, std::size_t i) {
  return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));
}

// A digit, or a sign or point followed by one ("-5", ".5", "-.5").
bool StartsNumber(std::string_view s, std::size_t i) {
  // At most one sign and one point are skipped, so a lone "-" or "+-5" starts no number and Lex
  // reports the character.
  std::size_t j = i;
  if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
  if (j < s.size() && s[j] == '.') ++j;
  return IsDigitAt(s, j);
}

std::string At(int line) { return "line " + std::to_string(line) + ": "; }

// Splits the whole source before any parsing. On success the list ends with one Eof token, which
// Parser needs because it reads the current token without a bounds check. On failure the error
// names the line, and toks keeps the tokens found so far.
bool Lex(std::string_view s, std::vector<Tok>& toks, std::string& error) {
  int line = 1;
  std::size_t i = 0;
  auto digit = [&](std::size_t k) { return IsDigitAt(s, k); };
  while (i < s.size()) {
    const char c = s[i];
    // Newlines must be handled before the general blank test, which would also accept them but
    // would not count the line.
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    Tok t;
    t.line = line;
    if (c == '"') {
      t.kind = Tok::Text;
      ++i;
      for (;;) {
        // A text cannot run over a line end, so a forgotten quote is reported on its own line
        // instead of swallowing the sections after it. A newline byte inside a text is written
        // \x0A.
        if (i >= s.size() || s[i] == '\n') {
          error = At(line) + "text without its closing quote";
          return false;
        }
        char ch = s[i];
        if (ch == '"') {
          ++i;
          break;
        }
        // A backslash must start one of three escapes; anything else is an error. A backslash that
        // QuoteText leaves bare is therefore not accepted here.
        if (ch == '\\') {
          if (i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
            t.text += s[i + 1];
            i += 2;
            continue;
          }
          // Both hex digits are required, in either case. For example \x41 gives 4 * 16 + 1 = 65,
          // the letter A.
          if (i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 && HexDigit(s[i + 3]) >= 0) {
            t.text += static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3]));
            i += 4;
            continue;
          }
          error = At(line) + "unknown escape in a text (use \\\", \\\\ or \\xHH)";
          return false;
        }
        // Any other byte is taken as it stands, including '#', which starts no comment inside a
        // text.
        t.text += ch;
        ++i;
      }
      // The suffix counts only directly after the closing quote. Any other character after a colon
      // leaves the colon unread, and the end-of-token check below refuses it.
      if (i + 1 < s.size() && s[i] == ':' && s[i + 1] == 'n') {
        t.suffix = 'n';
        i += 2;
      }
    } else if (StartsNumber(s, i)) {
      t.kind = Tok::Number;
      const std::size_t from = i;
      if (c == '-' || c == '+') ++i;
      // The colon before a suffix keeps it apart from hex digits: 0x1b is 27, while 0x1:b is 1
      // stored in the byte form.
      if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        while (i < s.size() && HexDigit(s[i]) >= 0) ++i;
      } else {
        while (digit(i)) ++i;
        if (i < s.size() && s[i] == '.') {
          ++i;
          while (digit(i)) ++i;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
          std::size_t j = i + 1;
          if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
          // The exponent is taken only if a digit follows it. In "1e" or "1e+" the position stays
          // on the e, so the end-of-token check reports it.
          if (digit(j)) {
            i = j;
            while (digit(i)) ++i;
          }
        }
      }
      // The text keeps the sign and the 0x but not the suffix; NumberValue reads it again later
      // and the error messages quote it.
      t.text = std::string(s.substr(from, i - from));
      if (i + 1 < s.size() && s[i] == ':' && (s[i + 1] == 'b' || s[i + 1] == 'w' || s[i + 1] == 'r')) {
        t.suffix = s[i + 1];
        i += 2;
      }
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      t.kind = Tok::Word;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) t.text += s[i++];
    } else {
      error = At(line) + "unexpected character '" + std::string(1, c) + "'";
      return false;
    }
    if (!IsEndOfToken(s, i)) {
      error = At(line) + "unexpected character after " + (t.kind == Tok::Text ? "a text" : t.text);
      return false;
    }
    toks.push_back(std::move(t));
  }
  // The end token carries the last line number, for messages about a source that stops too early.
  Tok end;
  end.line = line;
  toks.push_back(end);
  return true;
}

// ---- Values ----

// The number as written; hexadecimal 0x.. is allowed.
bool NumberValue(const Tok& t, double& v) {
  std::string s = t.text;
  bool negative = false;
  // The sign is taken off first so that the 0x test sees the digits in front; -0x10 becomes 16 and
  // is negated below to -16.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    v = static_cast<double>(std::strtoll(s.c_str() + 2, nullptr, 16));
  } else {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) return false;
  }
  if (negative) v = -v;
  // strtod returns infinity for a number beyond the range of a double, so 1e999 is refused here.
  return std::isfinite(v);
}

// Works on the double, with both limits included, so that callers can test the range before they
// convert to an integer type.
bool Whole(double v, double lo, double hi) { return v == std::floor(v) && v >= lo && v <= hi; }

// Appends the encoded value to out, and only on success, so callers can collect several values in
// one string. The suffix picks the form; without one, EncodeNumber chooses it.
bool EncodeNumberTok(const Tok& t, std::string& out, std::string& error) {
  double v = 0;
  if (!NumberValue(t, v)) {
    error = At(t.line) + "bad number " + t.text;
    return false;
  }
  switch (t.suffix) {
    case 'b':
      // The byte form is signed, so 200:b is refused although 200 would fit in eight bits.
      if (!Whole(v, -128, 127)) {
        error = At(t.line) + t.text + ":b must be a whole number from -128 to 127";
        return false;
      }
      // The range test above has to stay ahead of this line, because the encoder's result is
      // dereferenced unchecked.
      out += *codec::EncodeByteNumber(static_cast<int>(v));
      return true;
    case 'w':
      if (!Whole(v, -32768, 32767)) {
        error = At(t.line) + t.text + ":w must be a whole number from -32768 to 32767";
        return false;
      }
      out += codec::EncodeWord(static_cast<std::int16_t>(v));
      return true;
    default: {
      // Plain and :r numbers are narrowed to single precision first: 16777217 becomes 16777216. A
      // value such as 1e39 is finite as a double but not as a float, so finiteness is tested
      // again.
      const auto f = static_cast<float>(v);
      const auto real = codec::EncodeReal(f);
      if (!std::isfinite(f) || !real) {
        error = At(t.line) + "number " + t.text + " too large for a stored real";
        return false;
      }
      out += t.suffix == 'r' ? *real : codec::EncodeNumber(f);
      return true;
    }
  }
}

bool EncodeTextTok(const Tok& t, std::string& out, std::string& error) {
  const auto bytes = t.suffix == 'n' ? codec::EncodeCountedText(t.text) : codec::EncodeText(t.text);
  if (!bytes) {
    // The message depends on whether the text is empty, since an empty text cannot have failed for
    // its length.
    error = At(t.line) + (t.text.empty() ? "an empty text has no counted form"
                                         : "text longer than " + std::to_string(codec::kLongestText) + " bytes");
    return false;
  }
  out += *bytes;
  return true;
}

// ---- Parsing ----

class Parser {
 public:
  // The parser owns the tokens but only refers to out and error, which must outlive it. The token
  // list must end with an Eof token.
  Parser(std::vector<Tok> toks, Source& out, std::string& error)
      : toks_(std::move(toks)), out_(out), error_(error) {}

  // Looks at the leading word and leaves it unread for format, block, stream and raw, which take
  // it themselves, three of them keeping it for the line number in errors. Parsing stops at the
  // first error, and out then holds whatever was read before it.
  bool run() {
    while (peek().kind != Tok::Eof) {
      const Tok& t = peek();
      if (isWord("streams")) {
        next();
        int n = 0;
        if (!wholeNumber(n, -32768, 32767, "the number of streams")) return false;
        // A later streams line replaces an earlier one. The number is kept apart from the sections
        // and need not match them.
        out_.count = n;
      } else if (isWord("format")) {
        if (!format()) return false;
      } else if (isWord("block")) {
        if (!block()) return false;
      } else if (isWord("stream")) {
        if (!stream()) return false;
      } else if (isWord("size")) {
        next();
        // The reference stays valid after next(), because the token list does not change once the
        // parser is built.
        const Tok& at = peek();
        double d = 0;
        next();
        // The limit 1 << 30 equals the end of the last record that raw accepts: 8388608 records of
        // 128 bytes are 1073741824 bytes.
        if (at.kind != Tok::Number || at.suffix != 0 || !NumberValue(at, d) || !Whole(d, 0, 1 << 30)) {
          return fail(at, "the file size in bytes");
        }
        out_.size = static_cast<long long>(d);
      } else if (isWord("raw")) {
        if (!raw()) return false;
      } else {
        return fail(t, "expected streams, format, block, stream, size or raw");
      }
    }
    return true;
  }

 private:
  const Tok& peek() const { return toks_[pos_]; }
  // Returns the current token and then steps on, but stays on the final Eof token. Reading past
  // the end therefore gives Eof again and keeps pos_ valid for peek.
  const Tok& next() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }
  bool isWord(const char* w) const { return peek().kind == Tok::Word && peek().text == w; }

  // Returns false so that callers can report and leave in one statement. It adds the token found,
  // while failHere is for messages that already say what is wrong.
  bool fail(const Tok& t, const std::string& what) {
    error_ = At(t.line) + what + (t.kind == Tok::Eof ? " at the end of the source"
                                                    : ", found " + (t.kind == Tok::Text ? "a text" : t.text));
    return false;
  }

  bool failHere(const Tok& t, const std::string& what) {
    error_ = At(t.line) + what;
    return false;
  }

  // The value decides, not the spelling: 0x10, 1e2 and 5.0 are all whole numbers here. A suffix is
  // refused, because these numbers are not stored as tagged values.
  bool wholeNumber(int& v, int lo, int hi, const std::string& what) {
    const Tok& t = next();
    double d = 0;
    if (t.kind != Tok::Number || t.suffix != 0 || !NumberValue(t, d) || !Whole(d, lo, hi)) {
      return fail(t, what + " (a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    }
    v = static_cast<int>(d);
    return true;
  }

  // Appends to bytes, so several calls in a row build up a sequence of values; a caller that wants
  // to replace a value must clear the string first.
  bool number(std::string& bytes) {
    const Tok& t = next();
    if (t.kind != Tok::Number) return fail(t, "expected a number");
    return EncodeNumberTok(t, bytes, error_);
  }

  bool text(std::string& bytes) {
    const Tok& t = next();
    if (t.kind != Tok::Text) return fail(t, "expected a text in quotes");
    return EncodeTextTok(t, bytes, error_);
  }

  // Checks the range and reserves the number. Formats and blocks are turned into stream numbers
  // before they come here, so a stream section clashes with a format or block of the same number.
  bool newStream(const Tok& at, int s) {
    if (s < 1 || s > codec::kMaxStreams) {
      return failHere(at, "stream " + std::to_string(s) + " outside 1 to " + std::to_string(codec::kMaxStreams));
    }
    if (out_.streams.count(s) != 0) return failHere(at, "stream " + std::to_string(s) + " given twice");
    // Creates the empty entry at once, so that a second section with this number is caught above.
    out_.streams[s];
    return true;
  }

  bool format() {
    const Tok& head = next();
    int n = 0;
    if (!wholeNumber(n, 1, 100, "a format number")) return false;
    const int s = kFormatStreamBase + n;
    if (!newStream(head, s)) return false;
    // Clauses that are left out are stored as the number 0. They may come in any order and a
    // repeated one replaces the earlier, which is why each clause clears its string before
    // reading.
    std::string file = codec::EncodeNumber(0), termA = file, termB = file, conversion = file;
    for (;;) {
      if (isWord("file")) {
        next();
        file.clear();
        if (!number(file)) return false;
      } else if (isWord("terms")) {
        next();
        termA.clear();
        termB.clear();
        if (!number(termA) || !number(termB)) return false;
      } else if (isWord("conversion")) {
        next();
        conversion.clear();
        if (!number(conversion)) return false;
      } else {
        break;
      }
    }
    // The stored order is fixed whatever the order of the clauses in the source, and RenderFormat
    // reads the values back in this same order.
    std::string bytes = *codec::EncodeText("FILE FORMAT") + codec::EncodeNumber(static_cast<float>(n)) + file +
                        termA + termB + conversion;
    // The clause loop has ended by now, so file, terms and conversion must stand before the first
    // field. Each field is stored as the text V and four numbers.
    while (isWord("field")) {
      next();
      bytes += *codec::EncodeText("V");
      for (int k = 0; k < 4; ++k) {
        if (!number(bytes)) return false;
      }
    }
    if (!isWord("end")) return fail(peek(), "expected field or end");
    next();
    out_.streams[s] = bytes + *codec::EncodeText("END");
    return true;
  }

  bool block() {
    const Tok& head = next();
    int b = 0;
    // The limits are shifted by the base so that the stream number below falls within 1 to
    // kMaxStreams.
    if (!wholeNumber(b, 1 - kInitBlockStreamBase, codec::kMaxStreams - kInitBlockStreamBase, "a block number")) {
      return false;
    }
    const int s = kInitBlockStreamBase + b;
    if (!newStream(head, s)) return false;
    std::string bytes = *codec::EncodeText("EV INIT BLOCK");
    while (!isWord("end")) {
      // Tested before the entry is read, so that a missing end is reported as such and not as a
      // missing number.
      if (peek().kind == Tok::Eof) return fail(peek(), "expected end");
      if (!number(bytes) || !number(bytes) || !text(bytes)) return false;
    }
    next();
    // The closing entry has the layout of the others, two numbers and a text, so a reader can take
    // entries in threes until the text is END.
    out_.streams[s] = bytes + codec::EncodeNumber(0) + codec::EncodeNumber(0) + *codec::EncodeText("END");
    return true;
  }

  // Puts down values in the order written, with no layout imposed. The word end closes the section
  // without adding a byte; an end tag inside the data has to be written as eos.
  bool stream() {
    const Tok& head = next();
    int s = 0;
    if (!wholeNumber(s, 1, codec::kMaxStreams, "a stream number")) return false;
    if (!newStream(head, s)) return false;
    std::string bytes;
    while (!isWord("end")) {
      const Tok& t = peek();
      if (t.kind == Tok::Eof) return fail(t, "expected end");
      if (t.kind == Tok::Number) {
        if (!number(bytes)) return false;
      } else if (t.kind == Tok::Text) {
        if (!text(bytes)) return false;
      } else if (isWord("byte")) {
        next();
        int v = 0;
        if (!wholeNumber(v, 0, 255, "a byte value")) return false;
        // This is one bare byte without a tag, unlike a number with the suffix b, which goes
        // through the byte-number encoder.
        bytes += static_cast<char>(static_cast<unsigned char>(v));
      } else if (isWord("eos")) {
        next();
        bytes += static_cast<char>(codec::kEndTag);
      } else {
        return fail(t, "expected a value, byte, eos or end");
      }
    }
    next();
    out_.streams[s] = bytes;
    return true;
  }

  bool raw() {
    next();
    int record = 0, byte = 0;
    if (!wholeNumber(record, 1, 1 << 23, "a record number") || !wholeNumber(byte, 1, codec::kRecordLength, "a byte position")) {
      return false;
    }
    const Tok& t = next();
    // Two digits make a byte, so an odd count is refused, as is an empty text.
    if (t.kind != Tok::Text || t.text.empty() || t.text.size() % 2 != 0) return fail(t, "hex digits in quotes");
    std::string bytes;
    for (std::size_t i = 0; i < t.text.size(); i += 2) {
      const int hi = HexDigit(t.text[i]), lo = HexDigit(t.text[i + 1]);
      if (hi < 0 || lo < 0) return failHere(t, "hex digits in quotes");
      bytes += static_cast<char>(hi * 16 + lo);
    }
    // Record and byte both count from 1. Record 3, byte 5 gives 2 * 128 + 4 = offset 260.
    const auto offset = static_cast<std::size_t>(record - 1) * codec::kRecordLength + static_cast<std::size_t>(byte - 1);
    // The bytes are only noted here. Compile lays them over the finished file in source order, so
    // a later raw line wins where two overlap.
    out_.raws.emplace_back(offset, std::move(bytes));
    return true;
  }

  std::vector<Tok> toks_;
  std::size_t pos_ = 0;
  Source& out_;
  std::string& error_;
};

// ---- Dumping ----

std::string RealText(float f) {
  char buf[32];
  // Nine significant digits are enough for a single-precision value to be read back unchanged.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
  return buf;
}

// The source form of one value; verified to encode back to exactly its bytes, otherwise empty.
std::string FormOf(int tag, std::string_view payload, bool asText, std::string_view bytes) {
  std::string form;
  if (asText) {
    const std::string s = codec::DecodeText(tag, payload);
    form = QuoteText(s);
    const auto canonical = codec::EncodeText(s);
    // The plain quoted form is kept when it encodes to the same bytes; otherwise the counted form
    // is tried, and the check at the end decides whether it fits.
    if (!canonical || *canonical != bytes) form += ":n";
  } else {
    const float v = codec::DecodeNumber(tag, payload);
    if (tag == codec::kByteTag) {
      form = std::to_string(static_cast<int>(v)) + ":b";
    } else if (tag == codec::kWordTag) {
      form = std::to_string(static_cast<int>(v));
      // Within the small range the word form is asked for explicitly, so that the encoder does not
      // choose another form for the value.
      if (v >= codec::kSmallMin && v <= codec::kSmallMax) form += ":w";
    } else if (tag == codec::kRealTag) {
      form = RealText(v);
      if (codec::EncodeNumber(v) != bytes) form += ":r";
    } else {
      form = std::to_string(static_cast<int>(v));
    }
  }
  std::vector<Tok> toks;
  std::string error, again;
  // Exactly two tokens are expected, the value and the Eof token.
  if (!Lex(form, toks, error) || toks.size() != 2) return {};
  const bool ok = toks[0].kind == Tok::Text ? EncodeTextTok(toks[0], again, error)
                                            : EncodeNumberTok(toks[0], again, error);
  // An empty result makes RenderFormat and RenderBlock give up, while RenderAny writes the value
  // as single bytes.
  return ok && again == bytes ? form : std::string();
}

enum class Want { Text, Number, Any };

struct Value {
  std::string form;  // source form, empty when the bytes have none
  std::string bytes;
  std::string text;  // the text read, for texts
  bool isText = false;
};

// Reads the value at offset as the reader would for the wanted kind (Any: the kind the tag
// stands for, "[" for tag 252). Nullopt at an end tag, at the end of the file, for a tag of
// the other kind, or when the value runs past the end of the file.
std::optional<Value> ReadValue(std::string_view file, std::size_t& offset, Want want) {
  // The offset moves only when a value is returned, so after a failure it still points at the tag.
  if (offset >= file.size()) return std::nullopt;
  const int tag = static_cast<unsigned char>(file[offset]);
  if (tag == codec::kEndTag) return std::nullopt;
  bool asText = codec::IsTextTag(tag);
  if (want == Want::Text && !asText) return std::nullopt;
  if (want == Want::Number) {
    if (!codec::IsNumberTag(tag)) return std::nullopt;
    // A tag may count as both text and number, so the wanted kind overrules the first guess. It
    // must be settled before the payload length is asked for, which depends on it.
    asText = false;
  }
  const auto length = static_cast<std::size_t>(codec::PayloadLength(tag, asText));
  if (offset + 1 + length > file.size()) return std::nullopt;
  Value v;
  v.bytes = std::string(file.substr(offset, 1 + length));
  // The view points into v.bytes, which must stay unchanged until the text and the form have been
  // made.
  const std::string_view payload = std::string_view(v.bytes).substr(1);
  v.isText = asText;
  if (asText) v.text = codec::DecodeText(tag, payload);
  v.form = FormOf(tag, payload, asText, v.bytes);
  offset += 1 + length;
  return v;
}

// The bytes 65 and 66 give "byte 65 byte 66"; the blank before the first word is cut off.
std::string Bytes(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += " byte " + std::to_string(static_cast<unsigned char>(c));
  return out.empty() ? out : out.substr(1);
}

// Renders the stream at offset as a record format; nullopt when it does not follow that layout.
std::optional<std::string> RenderFormat(std::string_view file, std::size_t offset) {
  // Both helpers move this function's own copy of the offset, so the caller can try another
  // rendering from the same place.
  auto text = [&](std::string& got) {
    const auto v = ReadValue(file, offset, Want::Text);
    if (!v || v->form.empty()) return false;
    got = v->text;
    return true;
  };
  auto number = [&](std::string& form) {
    const auto v = ReadValue(file, offset, Want::Number);
    if (!v || v->form.empty()) return false;
    form = v->form;
    return true;
  };
  std::string t, n, f, a, b, c;
  // The chain stops at the first value that does not fit, so each read starts where the one before
  // it ended.
  if (!text(t) || t != "FILE FORMAT" || !number(n) || !number(f) || !number(a) || !number(b) || !number(c)) {
    return std::nullopt;
  }
  std::string out = "format " + n + " file " + f + " terms " + a + " " + b + " conversion " + c + "\n";
  for (;;) {
    if (!text(t)) return std::nullopt;
    if (t == "END") break;
    if (t != "V") return std::nullopt;
    std::string p, ty, r, k;
    if (!number(p) || !number(ty) || !number(r) || !number(k)) return std::nullopt;
    out += "  field " + p + " " + ty + " " + r + " " + k + "\n";
  }
  return out + "end\n";
}

std::optional<std::string> RenderBlock(std::string_view file, std::size_t offset, int s) {
  const auto head = ReadValue(file, offset, Want::Text);
  if (!head || head->text != "EV INIT BLOCK") return std::nullopt;
  std::string out = "block " + std::to_string(s - kInitBlockStreamBase) + "\n";
  for (;;) {
    // Each read depends on the one before, so an item that is present implies that both numbers
    // are too.
    const auto first = ReadValue(file, offset, Want::Number);
    const auto count = first ? ReadValue(file, offset, Want::Number) : std::nullopt;
    const auto item = count ? ReadValue(file, offset, Want::Text) : std::nullopt;
    if (!item || first->form.empty() || count->form.empty() || item->form.empty()) return std::nullopt;
    // The two numbers before END are dropped here. RendersExactly refuses the section if they were
    // not stored as block() writes them.
    if (item->text == "END") break;
    out += "  " + first->form + " " + count->form + " " + item->form + "\n";
  }
  return out + "end\n";
}

// The section's bytes when it is parsed again, for the check that it renders the stream
// exactly.
bool RendersExactly(const std::string& section, int s, std::string_view file, std::size_t offset) {
  Source again;
  std::string error;
  if (!Parse(section, again, error)) return false;
  const auto it = again.streams.find(s);
  // The section must give just this one stream. A format whose stored number belongs to another
  // stream fails here and is written in the general form.
  if (again.streams.size() != 1 || it == again.streams.end()) return false;
  // Only as many bytes as the section produces are compared; what follows in the file is not
  // looked at. The offset must lie within the file, as substr throws beyond it.
  return file.substr(offset, it->second.size()) == it->second;
}

// The fallback that can write out any bytes. It stops at an end tag, at the start of another
// stream or at the end of the file, and marks the last two with a comment line, which Lex skips.
std::string RenderAny(std::string_view file, std::size_t offset, int s, const std::set<std::size_t>& starts) {
  std::string out = "stream " + std::to_string(s) + "\n";
  std::string line;
  auto flush = [&] {
    if (!line.empty()) out += " " + line + "\n";
    line.clear();
  };
  auto add = [&](const std::string& form) {
    // Lines are broken between values only, so a long text stays whole on a line of its own.
    if (line.size() + form.size() > 72) flush();
    line += " " + form;
  };
  bool first = true;
  for (;;) {
    // The first round is exempt because starts contains this stream's own offset. Without the
    // stop, the next stream's values would be written twice.
    if (!first && starts.count(offset) != 0) {
      flush();
      out += "  # runs on into the next stream here\n";
      break;
    }
    first = false;
    if (offset >= file.size()) {
      flush();
      out += "  # no end tag before the end of the file\n";
      break;
    }
    if (static_cast<unsigned char>(file[offset]) == codec::kEndTag) break;
    const std::size_t at = offset;
    const auto v = ReadValue(file, offset, Want::Any);
    // The end of the file and the end tag were handled above, so a value cut short is the only
    // case left.
    if (!v) {  // the value runs past the end of the file
      add(Bytes(file.substr(at)));
      flush();
      out += "  # the last value is cut off by the end of the file\n";
      break;
    }
    add(v->form.empty() ? Bytes(v->bytes) : v->form);
  }
  flush();
  return out + "end\n";
}

}  // namespace

std::string QuoteText(std::string_view s, bool bareBackslash) {
  std::string q = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' && bareBackslash) {
      // Bare where the next character starts no escape: a printable one other than " and \,
      // and no x before two hex digits.
      const bool next = i + 1 < s.size() && s[i + 1] >= 32 && s[i + 1] < 127 && s[i + 1] != '"' && s[i + 1] != '\\';
      const bool hexNext =
          next && s[i + 1] == 'x' && i + 3 < s.size() && HexDigit(s[i + 2]) >= 0 && HexDigit(s[i + 3]) >= 0;
      // A backslash at the very end is doubled too, since left bare it would escape the closing
      // quote.
      q += next && !hexNext ? "\\" : "\\\\";
    } else if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (u >= 32 && u < 127) {
      q += c;
    } else {
      // Room for the backslash, the x, two digits and the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      q += hex;
    }
  }
  return q + "\"";
}

// The Source should be empty on entry, because streams already in it count as given twice. After a
// failure it may be partly filled.
bool Parse(std::string_view text, Source& out, std::string& error) {
  std::vector<Tok> toks;
  if (!Lex(text, toks, error)) return false;
  return Parser(std::move(toks), out, error).run();
}

// The order matters: the streams are built first, then the size is set, then the raw bytes are
// laid over the result. After a failure the file may already hold part of the work.
bool Compile(std::string_view text, std::string& file, std::string& error) {
  Source source;
  if (!Parse(text, source, error)) return false;
  codec::StreamFileBuilder builder;
  for (auto& [s, bytes] : source.streams) builder.set(s, bytes);
  if (source.count) builder.setCount(*source.count);
  if (!builder.build(file, error)) return false;
  // Cuts the file or fills it up with zero bytes. It comes before the raw lines, which may reach
  // into the added part.
  if (source.size) file.resize(static_cast<std::size_t>(*source.size), '\0');
  for (const auto& [offset, bytes] : source.raws) {
    // Raw bytes overwrite but do not lengthen the file: one byte at record 2, byte 1 has offset
    // 128 and needs a file of at least 129 bytes.
    if (offset + bytes.size() > file.size()) {
      error = "raw bytes at offset " + std::to_string(offset) + " run past the end of the file (" +
              std::to_string(file.size()) + " bytes)";
      return false;
    }
    file.replace(offset, bytes.size(), bytes);
  }
  return true;
}

namespace {

// The `size` and `raw` lines that turn the built bytes into the file's.
std::string RawLines(std::string_view file, std::string built) {
  std::string out;
  if (built.size() != file.size()) out += "size " + std::to_string(file.size()) + "\n";
  // Cuts or fills the built bytes just as Compile does for the size line, so that the comparison
  // sees what the raw lines will be laid over.
  built.resize(file.size(), '\0');
  // Eight equal bytes in a row end a run, and a line covers at most 32 bytes.
  constexpr std::size_t kGap = 8, kLine = 32;
  std::size_t i = 0;
  while (i < file.size()) {
    if (built[i] == file[i]) {
      ++i;
      continue;
    }
    // A run of differing bytes; short stretches of equal bytes inside it are taken along.
    std::size_t end = i + 1, same = 0;
    while (end < file.size() && end - i < kLine && same < kGap) {
      same = built[end] == file[end] ? same + 1 : 0;
      ++end;
    }
    // Takes the equal bytes at the end off again. If only bytes 10 and 13 differ, the scan stops
    // at 22 with same at 8, and the line covers 10 to 13.
    end -= same;
    char head[48];
    // The reverse of the sum in raw(): offset 260 becomes record 260 / 128 + 1 = 3 and byte 260 %
    // 128 + 1 = 5.
    std::snprintf(head, sizeof head, "raw %zu %zu \"", i / codec::kRecordLength + 1, i % codec::kRecordLength + 1);
    out += head;
    for (std::size_t k = i; k < end; ++k) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(file[k]));
      out += hex;
    }
    out += "\"\n";
    i = end;
  }
  return out;
}

}  // namespace

// Writes each stream in the most readable form that gives its bytes back, then compiles the result
// and adds raw lines for whatever still differs from the file.
std::string Dump(std::string_view file) {
  const codec::StreamFileHead head = codec::ReadHead(file);
  const int n = head.n < 0 ? 0 : std::min(head.n, codec::kMaxStreams);
  std::string out = "# stream file of " + std::to_string(file.size()) + " bytes: N =" + " " + std::to_string(head.n) +
                    ", " + std::to_string(std::min(codec::DirectoryRecords(head.n), codec::kMaxDirectoryRecords)) +
                    " directory records\n";
  if (head.n > codec::kMaxStreams) out += "# only streams 1 to 420 can be read\n";

  std::map<int, std::size_t> found;
  std::set<std::size_t> starts;
  std::string notes;
  for (int s = 1; s <= n; ++s) {
    // The entry's place within the directory bytes, which begin with record 2.
    const auto at = static_cast<std::size_t>((codec::EntryRecord(s) - 2) * codec::kRecordLength + codec::EntryOffset(s));
    const auto start = codec::FindStream(n, head.directory, s);
    if (!start) {
      // An entry whose first integer is zero is passed over silently as an unused number; one that
      // is not zero and still gives no stream is noted as damaged.
      if (at + 3 <= head.directory.size() && Int16At(head.directory, at) != 0) {
        notes += "# stream " + std::to_string(s) + ": damaged directory entry\n";
      }
      continue;
    }
    const auto offset = static_cast<std::size_t>((start->record - 1) * codec::kRecordLength + start->byte - 1);
    if (offset >= file.size()) {
      notes += "# stream " + std::to_string(s) + ": its entry points past the end of the file\n";
      continue;
    }
    found[s] = offset;
    // All starts are collected before any stream is written, so that RenderAny can also stop at a
    // stream with a lower number that lies further on.
    starts.insert(offset);
  }
  out += notes;
  const int highest = found.empty() ? 0 : found.rbegin()->first;
  // The line is needed only when the announced number differs from the highest stream found.
  if (n != highest) out += "streams " + std::to_string(n) + "\n";

  for (const auto& [s, offset] : found) {
    out += "\n";
    std::optional<std::string> section;
    if (s >= 1 && s <= 100) section = RenderFormat(file, offset);
    // A readable form is kept only if it parses back to the same bytes; otherwise the next form is
    // tried.
    if (section && !RendersExactly(*section, s, file, offset)) section.reset();
    if (!section && s > kInitBlockStreamBase) {
      section = RenderBlock(file, offset, s);
      if (section && !RendersExactly(*section, s, file, offset)) section.reset();
    }
    out += section ? *section : RenderAny(file, offset, s, starts);
  }
  std::string built, error;
  if (!Compile(out, built, error)) {
    // The error goes into a comment, and the text starts again with no streams, so that the raw
    // lines below carry the contents.
    out = "# " + error + ": the whole file follows as raw bytes\nstreams 0\n";
    built.clear();
    Compile(out, built, error);
  }
  const std::string raws = RawLines(file, built);
  if (!raws.empty()) out += "\n# bytes the sections above do not give back\n" + raws;
  return out;
}

// Returns nothing when the file looks like a stream file, otherwise the reason as a clause that
// starts with "it" or "none". One entry that points into the data is enough.
std::optional<std::string> NotAStreamFile(std::string_view file) {
  const codec::StreamFileHead head = codec::ReadHead(file);
  if (file.size() < static_cast<std::size_t>(codec::kRecordLength)) return "it is shorter than one 128-byte record";
  if (head.n <= 0) return "it announces no streams (N =" + std::string(head.n < 0 ? "" : " ") + std::to_string(head.n) + ")";
  const int n = std::min(head.n, codec::kMaxStreams);
  // Record 1 is the head and the directory follows: with 3 directory records, records 2 to 4 are
  // taken and the data starts at record 5.
  const long long firstData = 2 + codec::DirectoryRecords(n);
  for (int s = 1; s <= n; ++s) {
    const auto start = codec::FindStream(n, head.directory, s);
    // An entry that points into the head or the directory does not count as evidence of a stream.
    if (!start || start->record < firstData) continue;
    const auto offset = static_cast<unsigned long long>((start->record - 1) * codec::kRecordLength + start->byte - 1);
    if (offset < file.size()) return std::nullopt;
  }
  return "none of its " + std::to_string(head.n) + " streams has a directory entry that points into its data";
}

}  // namespace kav::streamtext
