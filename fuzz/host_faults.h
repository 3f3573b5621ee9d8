#pragma once
// Host faults chosen by a fuzz input, on the in-memory host: a line of words that sets the
// open-file limit, the free space, a held installation lock, write-protected, not-ready,
// exchanged or blank disks. A line "!!WORDS" before the command tail sets them at the start,
// and an answer line "!!WORDS" sets them when the program reads its next answer, as a user
// changes disks at a prompt; the program never sees such a line.
//
//   F<n>   at most n files open at once (0-64)       S<n>  n bytes free on the disk
//   U<n>   files take units of n bytes (0 none)       L / K another program holds / frees the lock
//   R<d>   drive d write-protected                     W<d>  drive d writable again
//   N<d>   no disk in drive d (not ready)              O<d>  drive d ready again
//   X<de>  the disks of drives d and e exchanged       E<d>  a blank disk in drive d
//   I<d>   device errors on drive d                    D<d>  access denied on drive d
//   Q<name> device errors on the file or folder of that DOS name (O<d> clears I, D and N)
//
// The harness's own changes of the host (the renames of an exchange, the folder of a blank
// disk) are told apart from the program's through own(), so that the targets' property that
// nothing outside the drives changes still looks at every change the program makes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <sys/types.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"

namespace kav::fuzz {

inline constexpr std::string_view kFaultPrefix = "!!";

inline bool IsFaultLine(std::string_view line) { return line.substr(0, kFaultPrefix.size()) == kFaultPrefix; }

class HostFaults {
 public:
  HostFaults(platform::MemoryHostFs& host, platform::DosFileSystem& dos) : host_(host), dos_(dos) {}

  // Applies the words of a line (with or without its "!!"); words it does not know are skipped.
  void apply(std::string_view line) {
    if (IsFaultLine(line)) line.remove_prefix(kFaultPrefix.size());
    const std::size_t first = host_.writes().size();
    std::size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && line[at] == ' ') ++at;
      std::size_t end = line.find(' ', at);
      if (end == std::string_view::npos) end = line.size();
      if (end > at) word(line.substr(at, end - at));
      at = end;
    }
    if (host_.writes().size() > first) own_.emplace_back(first, host_.writes().size());
  }

  // True when the host change writes()[i] was the harness's own.
  bool own(std::size_t i) const {
    for (const auto& [from, to] : own_)
      if (i >= from && i < to) return true;
    return false;
  }

 private:
  static std::uint64_t Number(std::string_view digits, std::uint64_t most) {
    std::uint64_t n = 0;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) break;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      if (n > most) return most;
    }
    return n;
  }

  // The folder of drive d, when it is mapped to a folder of its own.
  std::optional<std::string> root(char d) const {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(d)));
    if (letter < 'A' || letter > 'Z' || !dos_.isMapped(letter)) return std::nullopt;
    std::string r = dos_.driveRoot(letter);
    if (r.empty() || r == "/") return std::nullopt;
    return r;
  }

  // Two drive folders that neither holds the other.
  static bool Apart(const std::string& a, const std::string& b) {
    auto within = [](const std::string& x, const std::string& y) {
      return x.size() >= y.size() && x.compare(0, y.size(), y) == 0 && (x.size() == y.size() || x[y.size()] == '/');
    };
    return !within(a, b) && !within(b, a);
  }

  std::string stash() { return "/disks/" + std::to_string(++disks_); }

  void word(std::string_view w) {
    const char op = w[0];
    const std::string_view arg = w.substr(1);
    switch (op) {
      case 'F':
        host_.setMaxOpenFiles(static_cast<int>(Number(arg, 64)));
        break;
      case 'S': {
        std::uint64_t freeBytes = 0, total = 0;
        host_.setCapacity(UINT64_MAX);
        host_.space("/", freeBytes, total);
        host_.setCapacity(total - freeBytes + Number(arg, 64u << 20));
        break;
      }
      case 'U':
        host_.setAllocationUnit(Number(arg, 65536));
        break;
      case 'L':
        if (!lock_) {
          const platform::DosResolved here = dos_.resolve("");
          bool busy = false;
          if (here.error == platform::FsError::None) host_.lockFolder(here.at, lock_, busy);
          if (busy) lock_.reset();
        }
        break;
      case 'K':
        lock_.reset();
        break;
      case 'R':
      case 'W':
        if (auto r = arg.empty() ? std::nullopt : root(arg[0])) host_.setReadOnly(*r, op == 'R');
        break;
      case 'N':
      case 'I':
      case 'D':
      case 'O':
        if (auto r = arg.empty() ? std::nullopt : root(arg[0])) {
          host_.failPath(*r, op == 'N'   ? platform::FsError::NotReady
                             : op == 'I' ? platform::FsError::IoError
                             : op == 'D' ? platform::FsError::AccessDenied
                                         : platform::FsError::None);
        }
        break;
      case 'Q':
        if (!arg.empty()) {
          const platform::DosResolved r = dos_.resolve(arg);
          if (r.error == platform::FsError::None && !r.hostPath.empty()) host_.failPath(r.hostPath, platform::FsError::IoError);
        }
        break;
      case 'X':
        if (arg.size() >= 2) {
          const auto a = root(arg[0]), b = root(arg[1]);
          if (a && b && Apart(*a, *b)) {
            const std::string spare = stash();
            host_.makeDir("/disks");
            if (host_.rename(*a, spare) == platform::FsError::None) {
              host_.rename(*b, *a);
              host_.rename(spare, *b);
            }
          }
        }
        break;
      case 'E':
        if (auto r = arg.empty() ? std::nullopt : root(arg[0])) {
          host_.makeDir("/disks");
          if (host_.rename(*r, stash()) == platform::FsError::None) host_.makeDir(*r);
        }
        break;
      default:
        break;
    }
  }

  platform::MemoryHostFs& host_;
  platform::DosFileSystem& dos_;
  std::unique_ptr<platform::HostLock> lock_;
  std::vector<std::pair<std::size_t, std::size_t>> own_;
  int disks_ = 0;
};

// The typed answers of a script as a real script gives them: one line a read, through the
// plain-text console back end over an in-memory stream (a key takes the first character of a
// line, an empty line is Enter). "!!" lines change the host as the next answer is read. The end
// of input may be met a few times (a prompt that returns at the end of input), not without end.
class ScriptedAnswers : public platform::ConsoleBackend {
 public:
  // Without faults, "!!" lines are answers like any other.
  ScriptedAnswers(std::vector<std::string> lines, HostFaults* faults)
      : lines_(std::move(lines)), faults_(faults) {
    in_ = fopencookie(this, "r", cookie_io_functions_t{&ScriptedAnswers::Read, nullptr, nullptr, nullptr});
    out_ = fopencookie(this, "w", cookie_io_functions_t{nullptr, &ScriptedAnswers::Write, nullptr, nullptr});
    KAV_FUZZ_CHECK(in_ != nullptr && out_ != nullptr);
    plain_ = platform::MakeTranscriptBackend(in_, out_);
  }
  ~ScriptedAnswers() override {
    plain_.reset();
    std::fclose(in_);
    std::fclose(out_);
  }
  ScriptedAnswers(const ScriptedAnswers&) = delete;
  ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

  // Typed on keys instead, as a terminal gives them: the bytes of each line, then LF, read
  // one key a time and lines edited on the screen by the line editor (Ctrl-D ends the input at
  // an empty line, DEL is Backspace, ESC and what follows it on the line an escape sequence).
  void typeKeys() { typed_ = true; }

  void present(const platform::Screen& s) override {
    if (!typed_) plain_->present(s);
  }
  std::optional<std::string> readLine(platform::Screen& s) override {
    if (typed_) return platform::LineEdit::Read(*this, s, 4, previous_);  // its keys are counted
    return bounded(plain_->readLine(s));
  }
  std::optional<int> readKey() override { return bounded(typed_ ? typedKey() : plain_->readKey()); }
  void restore(const std::vector<std::string>& kept) override {
    if (!typed_) plain_->restore(kept);
  }
  void changed(const platform::Screen& s) override {
    if (!typed_) plain_->changed(s);
  }
  void printed(const platform::Screen& s, std::string_view text, int row, int col) override {
    if (!typed_) plain_->printed(s, text, row, col);
  }
  void lineEnded(const platform::Screen& s) override {
    if (!typed_) plain_->lineEnded(s);
  }
  void cleared(const platform::Screen& s) override {
    if (!typed_) plain_->cleared(s);
  }

  // What the program wrote to the transcript, in bytes.
  std::size_t written() const { return written_; }

 private:
  template <class T>
  T bounded(T v) {
    if (!v) KAV_FUZZ_CHECK(++pastEnd_ < 100);
    return v;
  }

  // The next byte typed; the faults of the lines before a line act when its first byte is read.
  std::optional<int> typedByte() {
    if (keysAt_ >= keys_.size()) {
      while (faults_ != nullptr && next_ < lines_.size() && IsFaultLine(lines_[next_])) faults_->apply(lines_[next_++]);
      if (next_ >= lines_.size()) return std::nullopt;
      keys_ = lines_[next_++] + "\n";
      keysAt_ = 0;
    }
    return static_cast<unsigned char>(keys_[keysAt_++]);
  }
  std::optional<int> typedKey() {
    const auto b = typedByte();
    if (!b) return std::nullopt;
    if (*b == 127) return 8;
    if (*b == '\n') return 13;
    if (*b != 27) return *b;
    if (keysAt_ + 1 >= keys_.size()) return 27;  // nothing follows on the line: the Esc key
    const char first = keys_[keysAt_++];
    if (first != '[' && first != 'O') return 0;  // Alt + key
    std::string sequence(1, first);
    while (keysAt_ + 1 < keys_.size() && sequence.size() < 8) {
      const char c = keys_[keysAt_++];
      sequence += c;
      if (sequence == "[[") continue;
      if (c >= 0x40 && c <= 0x7E) break;
    }
    return platform::KeyOfEscapeSequence(sequence);
  }

  // One line (with its LF) a call, so that the faults of the lines before an answer take
  // effect when the program asks for that answer, not when the stream reads ahead.
  static ssize_t Read(void* self, char* buf, std::size_t size) {
    auto& me = *static_cast<ScriptedAnswers*>(self);
    if (me.pending_.empty()) {
      while (me.faults_ != nullptr && me.next_ < me.lines_.size() && IsFaultLine(me.lines_[me.next_]))
        me.faults_->apply(me.lines_[me.next_++]);
      if (me.next_ >= me.lines_.size()) return 0;
      me.pending_ = me.lines_[me.next_++] + "\n";
    }
    const std::size_t n = std::min(size, me.pending_.size());
    me.pending_.copy(buf, n);
    me.pending_.erase(0, n);
    return static_cast<ssize_t>(n);
  }
  // With KAV_FUZZ_VERBOSE set in the environment the transcript goes to stderr.
  static ssize_t Write(void* self, const char* buf, std::size_t size) {
    static const bool verbose = std::getenv("KAV_FUZZ_VERBOSE") != nullptr;
    if (verbose) std::fwrite(buf, 1, size, stderr);
    static_cast<ScriptedAnswers*>(self)->written_ += size;
    return static_cast<ssize_t>(size);
  }

  std::vector<std::string> lines_;
  HostFaults* faults_;
  std::size_t next_ = 0;
  std::string pending_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  std::unique_ptr<platform::ConsoleBackend> plain_;
  bool typed_ = false;
  std::string keys_;  // the line being typed, with its LF
  std::size_t keysAt_ = 0;
  std::string previous_;  // the line editor's template
  std::size_t written_ = 0;
  int pastEnd_ = 0;
};

}  // namespace kav::fuzz
