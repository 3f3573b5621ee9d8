// The plain transcript back end: what a pipe or a file gets in place of a terminal.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/cp437.h"

namespace kav::platform {
namespace {

// Plain text for pipes and files: what is printed, a line break where the cursor goes to
// another row, and the lines read. Blanks are held back until something visible follows them
// on the same line, so rows cleared with blanks leave no trailing blanks.
class TranscriptBackend : public ConsoleBackend {
 public:
  TranscriptBackend(std::FILE* in, std::FILE* out) : source_(in), sink_(out) {}
  void present(const Screen&) override { std::fflush(sink_); }

  void printed(const Screen& screen, std::string_view text, int row, int col) override {
    if (text.empty()) return;
    if (row != row_ || col < col_) {
      if (visible_) breakLine();
      blanks_ = static_cast<std::size_t>(col - 1);  // keep the column the text starts in
    } else {
      blanks_ += static_cast<std::size_t>(col - col_);
    }
    for (char ch : text) {
      if (ch == '\n') {
        breakLine();
      } else if (ch == ' ') {
        ++blanks_;
      } else if (ch != '\r') {
        std::string glyph(blanks_, ' ');
        AppendGlyph(glyph, static_cast<unsigned char>(ch));
        std::fputs(glyph.c_str(), sink_);
        blanks_ = 0;
        visible_ = true;
      }
    }
    row_ = screen.row();
    col_ = screen.col();
    // Text that filled its row moved the cursor on; a line end straight after it adds no row.
    wrapped_ = text.back() != '\n' && col_ == 1;
    if (wrapped_) {
      if (visible_) breakLine();
      blanks_ = 0;
    }
  }

  void lineEnded(const Screen& screen) override {
    if (!wrapped_) breakLine();
    wrapped_ = false;
    row_ = screen.row();
    col_ = screen.col();
  }

  void cleared(const Screen& screen) override {
    if (visible_) breakLine();
    blanks_ = 0;
    wrapped_ = false;
    row_ = screen.row();
    col_ = screen.col();
  }

  std::optional<std::string> readLine(Screen& screen) override {
    std::optional<std::string> line = nextLine();
    if (!line) return std::nullopt;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    const int row = screen.row(), col = screen.col();
    screen.print(*line);
    printed(screen, *line, row, col);
    return line;
  }

  // A key from a script is the first character of its line; an empty line is Enter.
  std::optional<int> readKey() override {
    const std::optional<std::string> line = nextLine();
    if (!line) return std::nullopt;
    const std::size_t first = line->find_first_not_of('\r');
    return first == std::string::npos ? 13 : static_cast<unsigned char>((*line)[first]);
  }

  void restore(const std::vector<std::string>&) override {
    if (visible_) breakLine();
    std::fflush(sink_);
  }

 private:
  // The next line of the script without its line end; none at the end of the input.
  std::optional<std::string> nextLine() {
    std::fflush(sink_);
    std::string line;
    bool any = false;
    for (;;) {
      const int c = std::fgetc(source_);
      if (c == EOF) break;
      any = true;
      if (c == '\n') break;
      line += static_cast<char>(c);
    }
    if (!any) return std::nullopt;
    return line;
  }

  void breakLine() {
    std::fputc('\n', sink_);
    visible_ = false;
    blanks_ = 0;
  }

  std::FILE* source_;
  std::FILE* sink_;
  std::size_t blanks_ = 0;  // blanks printed but not yet written
  bool visible_ = false;    // something visible was written on the current line
  bool wrapped_ = false;
  int row_ = 1, col_ = 1;
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeTranscriptBackend(std::FILE* in, std::FILE* out) {
  return std::make_unique<TranscriptBackend>(in, out);
}

}  // namespace kav::platform
