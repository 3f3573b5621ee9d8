#pragma once
// The editors on in-memory stand-ins: a started program context, a user file with something
// distinct in every byte, the site file the disk check looks for, and screen helpers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/fields.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "commpkg/commpkg.h"
#include "platform/console.h"
#include "settings/tests/settings_env.h"
#include "testsupport/console_env.h"
#include "testsupport/test_env.h"

namespace kav::editortest {

constexpr int kUserRecords = 18;

// A user file of 18 records of 128 bytes. Every byte that no editor names holds a value of its
// own, so a byte-for-byte comparison shows anything a save touched that it should not.
struct UserFile {
  std::array<std::string, kUserRecords + 1> records{};  // 1-18
  std::array<std::string, 19> paths{};                  // path numbers 1-18
  std::array<int, 61> colours{};                        // entries 1-60
  std::string colourTail;                               // record 5, bytes 61-91

  UserFile() {
    for (int r = 1; r <= kUserRecords; ++r) {
      std::string rec;
      for (int i = 0; i < 128; ++i) rec += static_cast<char>((r * 37 + i * 11) % 251 + 1);
      records[static_cast<std::size_t>(r)] = rec;
    }
    records[1].replace(0, 14, Int16Bytes(20) + "KAVUSER" + std::string(5, '\0'));
    for (int n = 1; n <= 18; ++n) paths[static_cast<std::size_t>(n)] = "C:\\P" + std::to_string(n);
    for (int i = 1; i <= 60; ++i) colours[static_cast<std::size_t>(i)] = (i * 41) % 256;
    colourTail = std::string("TAIL\0\xFF", 6) + std::string(25, 'T');
  }

  // Records 5 and 13-18 as the settings groups lay them out (texts NUL-padded, bytes 127-128
  // and 92-128 left as they were).
  std::string bytes() const {
    std::array<std::string, kUserRecords + 1> r = records;
    for (int i = 1; i <= 60; ++i) r[5][static_cast<std::size_t>(i - 1)] = static_cast<char>(colours[static_cast<std::size_t>(i)]);
    r[5].replace(60, 31, colourTail);
    for (int k = 0; k < 6; ++k) {
      for (int j = 0; j < 3; ++j) {
        r[static_cast<std::size_t>(13 + k)].replace(static_cast<std::size_t>(42 * j), 42,
                                                    FixedText(paths[static_cast<std::size_t>(3 * k + j + 1)], 42));
      }
    }
    std::string out;
    for (int i = 1; i <= kUserRecords; ++i) out += r[static_cast<std::size_t>(i)];
    return out;
  }

  // The file after a save of the path table: records 13-18 whole, blanks after the last path.
  std::string afterPathSave() const {
    std::string out = bytes();
    for (int k = 0; k < 6; ++k) out.replace(static_cast<std::size_t>((12 + k) * 128 + 126), 2, "  ");
    return out;
  }
  // The file after a save of the colour table: blanks after the tail.
  std::string afterColourSave() const {
    std::string out = bytes();
    out.replace(4 * 128 + 91, 37, std::string(37, ' '));
    return out;
  }
};

struct EditorEnv : testing::SettingsConsoleEnv {
  EditorEnv() {
    StartModules(ctx);
    SetKeepReal(ctx, 14, 1);
    host.writeFile("/c/KAVSITE.DAT", std::string(204, 'S'));
  }
  void putUser(const UserFile& u) { host.writeFile("/c/KAVUSER.DAT", u.bytes()); }
  std::string file(const std::string& hostPath) const {
    std::string b;
    return host.readFile(hostPath, b) ? b : std::string("<missing>");
  }
  std::string user() const { return file("/c/KAVUSER.DAT"); }
  // Runs the editor with the typed lines; the exit code when it ended the program, else -1.
  int run(const std::function<void(Context&)>& editor, std::initializer_list<std::string> lines) {
    type(lines);
    return testing::ExitCodeOf(console, [&] { editor(ctx); });
  }
  int reads() const { return static_cast<int>(keys.shots.size()); }
  const platform::Screen& shot(int k) const { return keys.shots.at(static_cast<std::size_t>(k)); }
};

// The rows of a screen (1-25, index 0 unused) without trailing blanks.
inline std::vector<std::string> Golden(std::initializer_list<std::pair<int, std::string>> rows) {
  std::vector<std::string> out(platform::kRows + 1);
  for (const auto& [r, text] : rows) out[static_cast<std::size_t>(r)] = text;
  return out;
}

// Every cell's attribute against the expected attribute of its row and column.
inline void ExpectAttributes(const platform::Screen& s, const std::function<int(int, int)>& want) {
  for (int r = 1; r <= platform::kRows; ++r) {
    for (int c = 1; c <= platform::kCols; ++c) {
      ASSERT_EQ(static_cast<int>(s.cell(r, c).attr), want(r, c)) << "row " << r << ", column " << c;
    }
  }
}

// The status line's text, trimmed, and the attribute of its first character.
inline std::string StatusText(const platform::Screen& s) {
  const std::string row = testing::Row(s, 25);
  const auto at = row.find_first_not_of(' ');
  return at == std::string::npos ? std::string() : row.substr(at);
}
inline int StatusAttribute(const platform::Screen& s) {
  const std::string row = s.rowText(25);
  const auto at = row.find_first_not_of(' ');
  return at == std::string::npos ? -1 : s.cell(25, static_cast<int>(at) + 1).attr;
}

}  // namespace kav::editortest
