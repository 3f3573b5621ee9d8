#pragma once
// Screen parts and questions the path editor and the colour editor share: the title bar, the
// question row 23, the choice of the edit loop and the closing save question.
// Shared values: the questions leave their answer in the record buffer, as AskValidatedAt does.
// Ending: ABORT (or the end of input) at their questions ends the program (ins2pkg/prompts.h);
// ShowUserFileDamage ends it when the host cannot give the user file's length, unless the
// error-return switch is on. The title bar, the blanked row and ChosenNumber never end it.
#include <string>

#include "common/context.h"
#include "platform/console.h"

namespace kav {

constexpr int kEditorPromptRow = 23;  // the row where the editors ask

// Clears the screen and shows row 1 in reverse video with the title at column 32.
void DrawEditorTitle(platform::Console& con, const std::string& title);
// Blanks the editors' question row.
void BlankPromptRow(platform::Console& con);
// The answer to the edit loop's question at column 1 of the question row: trimmed and in
// capitals.
std::string AskEditorChoice(Context& ctx, const std::string& prompt);
// The number chosen (1 to count), or 0 after "Illegal Selection" on the status line.
int ChosenNumber(platform::Console& con, const std::string& choice, int count);
// Says on the status line that the open user file is damaged by its length, when it is, so that
// the values the editor then shows are not taken for the installation's own.
void ShowUserFileDamage(Context& ctx);
// Asks the yes/no question on the question row (blanked first); true for yes.
bool ConfirmSave(Context& ctx, const std::string& question);

}  // namespace kav
