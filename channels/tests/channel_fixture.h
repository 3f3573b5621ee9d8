#pragma once
// A program context started as the utility starts it, on the in-memory host (C: is /c), with
// helpers for record files, headers and hand-built stream files.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "channels/packpkg.h"
#include "channels/packpkg_registers.h"
#include "channels/strmpkg.h"
#include "channels/strmpkg_registers.h"
#include "channels/tests/channels_env.h"
#include "common/fields.h"
#include "common/keeptable.h"
#include "files/filecrt.h"
#include "files/filepkg.h"
#include "files/filepkg_registers.h"
#include "input/gutlpkg.h"
#include "input/keeppkg.h"
#include "testsupport/test_env.h"

namespace kav::channeltest {

inline std::string I2(int v) { return Int16Bytes(static_cast<std::int16_t>(v)); }
inline std::string Nul(int n) { return std::string(static_cast<std::size_t>(n), '\0'); }
// s blank-filled (or cut) to a record of n bytes.
inline std::string Rec(std::string s, int n) {
  s.resize(static_cast<std::size_t>(n), ' ');
  return s;
}
// Record r (from 1) of a file's bytes; shorter when the file ends inside it.
inline std::string RecordOf(const std::string& file, int r, int length) {
  const auto start = static_cast<std::size_t>((r - 1) * length);
  if (start >= file.size()) return {};
  return file.substr(start, static_cast<std::size_t>(length));
}

// A stream file as the stream reader reads it: N, the directory, then the streams' tokens.
class StreamFileBytes {
 public:
  static std::string Text(std::string_view s) {
    return std::string(1, static_cast<char>(s.size())) + std::string(s);
  }
  static std::string Num(int v) {
    if (v >= -48 && v <= 48) return std::string(1, static_cast<char>(177 + v));
    return "\xFD" + I2(v);
  }
  static std::string End() { return "\xFF"; }

  void set(int stream, std::string tokens) { streams_[stream] = std::move(tokens); }

  std::string bytes() const {
    const int n = streams_.empty() ? 0 : streams_.rbegin()->first;
    const int dirRecords = n > 0 ? (n - 1) / 42 + 1 : 0;
    std::string head = I2(n);
    head.resize(128, '\0');
    std::string dir(static_cast<std::size_t>(dirRecords * 128), '\0');
    std::string data;
    for (const auto& [s, tokens] : streams_) {
      const int record = 2 + dirRecords + static_cast<int>(data.size()) / 128;
      const int pos = static_cast<int>(data.size()) % 128 + 1;
      const auto at = static_cast<std::size_t>(((s - 1) / 42) * 128 + ((s - 1) % 42) * 3);
      dir.replace(at, 3, I2(record) + std::string(1, static_cast<char>(pos)));
      data += tokens;
    }
    data.resize((data.size() + 127) / 128 * 128, '\xFF');
    return head + dir + data;
  }

 private:
  std::map<int, std::string> streams_;
};

class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    LoadFileTables(ctx);
    InitChannelLayers(ctx);
    SetKeepReal(ctx, 14, 1);  // the live files
  }

  void Put(const std::string& name, const std::string& bytes) { env.host.writeFile("/c/" + name, bytes); }
  std::string Get(const std::string& name) {
    std::string bytes;
    env.host.readFile("/c/" + name, bytes);
    return bytes;
  }
  // Closes every file and marks all channels closed, as after an ended run.
  void Restart() {
    ctx.io.fileNumber = 0;
    CloseFiles(ctx);
    InitChannels(ctx);
  }
  bool Exists(const std::string& name) { return env.host.exists("/c/" + name); }
  void Keep(int n, float v) { SetKeepReal(ctx, n, v); }
  float KeepValue(int n) { return KeepReal(ctx, n); }

  // Runs f, which must end the program; gives the error message it ended with.
  template <class F>
  std::string AbortMessage(F&& f) {
    const int code = kav::testing::ExitCodeOf(std::forward<F>(f));
    EXPECT_NE(code, -1) << "the program did not end";
    return ctx.errorMessage;
  }

  kav::testing::ChannelsEnv env;
  Context& ctx = env.ctx;
};

}  // namespace kav::channeltest
