// Validated questions: a prompt, one line read, ABORT, and the typespec check until accepted.
#include "ins2pkg/prompts.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/abort.h"
#include "common/text.h"
#include "input/vfmtpkg.h"
#include "input/vfmtpkg_registers.h"
#include "platform/console.h"

namespace kav {

namespace {

// Reads the answer line and ends the program on ABORT (any case, blanks around it) or at the
// end of input. Returns the line as typed.
std::string ReadAnswer(Context& ctx) {
  std::optional<std::string> line = ctx.console->readLine();
  if (!line) AbortAtEndOfInput(ctx);
  if (IsAbort(TrimTypedBlanks(*line))) AbortByUser(ctx);
  return *line;
}

// Puts the answer as typed into the record buffer and checks it against the field description.
bool Accepted(Context& ctx, const std::string& typed) {
  ctx.record = typed;
  ctx.errorCode = 0;
  ValidateEntry(ctx);
  return ctx.errorCode == 0;
}

void ParseSpec(Context& ctx, const std::string& typespec) {
  ctx.record = typespec;
  ParseTypespec(ctx);
}

// An answer that runs past the end of its row covers the last column of the row and the rows
// below, which no caller redraws: once the answer is taken or refused, those cells get back what
// they held before it was typed. The status line is left to the status routines.
void PutBackOverflow(platform::Console& con, const platform::Screen& before, int row,
                     int answerCol, std::size_t length) {
  const int first = (row - 1) * platform::kCols + (answerCol - 1);
  const int last = first + static_cast<int>(length) - 1;
  const int statusLine = (platform::kRows - 1) * platform::kCols;
  for (int i = std::max(first, row * platform::kCols - 1); i <= last && i < statusLine; ++i) {
    const int r = i / platform::kCols + 1, c = i % platform::kCols + 1;
    const platform::Cell& cell = before.cell(r, c);
    con.setColour((cell.attr & 15) | ((cell.attr & 0x80) != 0 ? 16 : 0), (cell.attr >> 4) & 7);
    con.locate(r, c);
    con.print(std::string(1, static_cast<char>(cell.ch)));
  }
  con.normalVideo();
}

}  // namespace

std::string AskValidated(Context& ctx, const std::string& prompt, const std::string& typespec) {
  ParseSpec(ctx, typespec);
  for (;;) {
    ctx.console->print(prompt);
    const std::string typed = ReadAnswer(ctx);
    if (Accepted(ctx, typed)) return ctx.record;
    ctx.console->printLine(ctx.errorMessage);
    ctx.console->printLine("");
  }
}

std::string AskValidatedAt(Context& ctx, int row, int col, const std::string& prompt,
                           const std::string& typespec) {
  platform::Console& con = *ctx.console;
  ParseSpec(ctx, typespec);
  const int answerCol = col + static_cast<int>(prompt.size());
  for (;;) {
    const platform::Screen before = con.screen();
    con.locate(row, col);
    con.print(prompt);
    const std::string typed = ReadAnswer(ctx);
    if (Accepted(ctx, typed)) {
      std::string result = ctx.record;
      ClearStatusLine(con);
      PutBackOverflow(con, before, row, answerCol, typed.size());
      con.locate(row, col);
      return result;
    }
    ShowStatusMessage(con, kStatusError, ctx.errorMessage);
    con.normalVideo();
    con.locate(row, answerCol);
    con.print(std::string(typed.size(), ' '));
    PutBackOverflow(con, before, row, answerCol, typed.size());
  }
}

void ShowStatusMessage(platform::Console& con, int colour, const std::string& message) {
  ClearStatusLine(con);
  con.setColour(colour, 0);
  // Cut to the status line so that a long message can never scroll the screen.
  const std::string shown = message.substr(0, platform::kCols - 1);
  con.locate(platform::kRows, platform::kCols / 2 - static_cast<int>(shown.size()) / 2);
  con.print(shown);
  con.normalVideo();
  if (colour == kStatusResult) con.noteMessage(shown);
}

void ClearStatusLine(platform::Console& con) {
  con.normalVideo();
  con.locate(platform::kRows, 1);
  con.print(std::string(platform::kCols - 1, ' '));
}

}  // namespace kav
