#pragma once
// A program context on in-memory stand-ins whose scripted keyboard keeps a copy of the screen
// as it was at every line read, and can change the world just before a read (a disk inserted,
// a file written).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "testsupport/test_env.h"

namespace kav::testing {

class SnapshotBackend : public platform::FakeConsoleBackend {
 public:
  // Called with the number of the read (from 0) before the line is taken.
  std::function<void(int)> beforeRead;
  std::vector<platform::Screen> shots;  // the screen at each read

  std::optional<std::string> readLine(platform::Screen& screen) override {
    shots.push_back(screen);
    if (beforeRead) beforeRead(static_cast<int>(shots.size()) - 1);
    return FakeConsoleBackend::readLine(screen);
  }
};

// The context with that keyboard; C: is the memory folder /c and the working directory.
using ConsoleEnv = BasicTestEnv<SnapshotBackend>;

// A row of the screen without its trailing blanks.
inline std::string Row(const platform::Screen& s, int row) {
  std::string t = s.rowText(row);
  const auto end = t.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : t.substr(0, end + 1);
}

// The rows of the screen without trailing blanks, 1-25 (index 0 unused).
inline std::vector<std::string> Rows(const platform::Screen& s) {
  std::vector<std::string> rows(platform::kRows + 1);
  for (int r = 1; r <= platform::kRows; ++r) rows[static_cast<std::size_t>(r)] = Row(s, r);
  return rows;
}

// The screen's rows without trailing blanks, joined by line ends, up to the last non-blank row
// ("" for a blank screen).
inline std::string Text(const platform::Screen& s) {
  std::string t = s.text();
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

// Does any row of the screen contain the text?
inline bool ScreenHas(const platform::Screen& s, const std::string& text) {
  for (int r = 1; r <= platform::kRows; ++r) {
    if (s.rowText(r).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kav::testing
