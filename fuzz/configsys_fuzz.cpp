// The CONFIG.SYS rewrite on an arbitrary CONFIG.SYS: every line but the FILES lines survives
// byte for byte and in order (a line ends at CR LF, LF or CR alone, mixed as they come, and
// every line end becomes CR LF; a DOS text file ends at Ctrl-Z), a FILES
// line is either kept or becomes "FILES = 20 ", one is appended when there was none, nothing
// but CONFIG.SYS and its work file is touched, and a second rewrite changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_env.h"
#include "ins2pkg/configsys.h"

namespace {

const std::string kFilesLine = "FILES = 20 ";

// The lines of a text file as DOS reads them.
std::vector<std::string> LinesOf(std::string bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    lines.push_back(bytes.substr(start, end - start));
    // CR LF, LF and CR alone each end a line.
    start = end + (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// Is it a FILES line: blanks, tabs and NULs removed and in capitals, it starts with FILES=.
bool IsFilesLine(const std::string& line) {
  std::string compact;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '\0') continue;
    compact += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return compact.rfind("FILES=", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kav;
  const std::string original(reinterpret_cast<const char*>(data), size);
  fuzz::Program p;
  Context& ctx = p.ctx;
  p.put("C:\\CONFIG.SYS", original);
  p.put("C:\\COMMAND.COM", "command");
  const std::size_t before = p.env.host.writes().size();

  const bool done = fuzz::Run(ctx, [&] { RewriteConfigFile(ctx, "C:"); });
  std::string now;
  KAV_FUZZ_CHECK(p.env.host.readFile("/c/CONFIG.SYS", now));
  KAV_FUZZ_CHECK(!p.env.host.exists("/c/TEMPFIG.TMP"));
  for (std::size_t i = before; i < p.env.host.writes().size(); ++i) {
    const std::string& w = p.env.host.writes()[i];
    KAV_FUZZ_CHECK(w == "/c/CONFIG.SYS" || w == "/c/TEMPFIG.TMP");
  }
  if (!done) {  // ended with a message: CONFIG.SYS as it was
    KAV_FUZZ_CHECK(now == original);
    return 0;
  }

  const std::vector<std::string> in = LinesOf(original);
  const std::vector<std::string> out = LinesOf(now);
  bool anyFiles = false;
  for (const std::string& line : in) anyFiles = anyFiles || IsFilesLine(line);
  KAV_FUZZ_CHECK(out.size() == in.size() + (anyFiles ? 0 : 1));
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (IsFilesLine(in[i]))
      KAV_FUZZ_CHECK(out[i] == in[i] || out[i] == kFilesLine);
    else
      KAV_FUZZ_CHECK(out[i] == in[i]);
  }
  if (!anyFiles) KAV_FUZZ_CHECK(out.back() == kFilesLine);
  // Every line ends with CR LF, and no CR or LF is left inside a line.
  KAV_FUZZ_CHECK(now.size() >= 2 && now.compare(now.size() - 2, 2, "\r\n") == 0);
  std::size_t ends = 0;
  for (std::size_t at = now.find("\r\n"); at != std::string::npos; at = now.find("\r\n", at + 2)) ++ends;
  KAV_FUZZ_CHECK(ends == out.size());
  for (const std::string& line : out) KAV_FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);

  const bool again = fuzz::Run(ctx, [&] { RewriteConfigFile(ctx, "C:"); });
  std::string twice;
  KAV_FUZZ_CHECK(again && p.env.host.readFile("/c/CONFIG.SYS", twice) && twice == now);
  return 0;
}
