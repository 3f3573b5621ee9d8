// Screen parts and questions shared by the two editors.
#include "ins2pkg/editorparts.h"

#include "common/fields.h"
#include "common/mbf.h"
#include "common/text.h"
#include "input/gutlpkg.h"
#include "ins2pkg/prompts.h"
#include "settings/settings.h"

namespace kav {

// The clear runs in normal video, so only the 79 blanks printed after the switch to reverse video
// form the bar; column 80 keeps the normal colours.
void DrawEditorTitle(platform::Console& con, const std::string& title) {
  con.normalVideo();
  con.clear();
  con.reverseVideo();
  con.locate(1, 1);
  con.print(std::string(platform::kCols - 1, ' '));
  con.locate(1, 32);
  con.printLine(title);
  con.normalVideo();
}

void BlankPromptRow(platform::Console& con) {
  con.locate(kEditorPromptRow, 1);
  con.print(std::string(platform::kCols - 1, ' '));
}

// Trimming and capitals let the edit loops compare with plain constants: " e " arrives as "E".
std::string AskEditorChoice(Context& ctx, const std::string& prompt) {
  return UpperCaseAscii(TrimTypedBlanks(AskValidatedAt(ctx, kEditorPromptRow, 1, prompt, "$2")));
}

int ChosenNumber(platform::Console& con, const std::string& choice, int count) {
  const double n = RoundHalfAway(LeadingDecimalValue(choice));
  // The range is tested on the double, before the cast, so a huge typed number is refused instead
  // of overflowing int. With count 27, "28" gives 0.
  if (n < 1 || n > count) {
    ShowStatusMessage(con, kStatusError, "Illegal Selection");
    return 0;
  }
  return static_cast<int>(n);
}

void ShowUserFileDamage(Context& ctx) {
  const std::string note = UserFileDamageNote(ctx);
  if (!note.empty()) ShowStatusMessage(*ctx.console, kStatusError, note);
}

bool ConfirmSave(Context& ctx, const std::string& question) {
  // The question starts at column 5 and may be shorter than the loop's, whose remains would
  // otherwise stay beside it.
  BlankPromptRow(*ctx.console);
  const std::string answer = AskValidatedAt(ctx, kEditorPromptRow, 5, question, "Y3");
  return RealAt(answer, 1) != 0;
}

}  // namespace kav
