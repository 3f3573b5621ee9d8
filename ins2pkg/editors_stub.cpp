// Placeholder until the editors land: the menu letters return to the menu.
#include "ins2pkg/editors.h"

namespace kav {
void RunPathEditor(Context&) {}
void RunColourEditor(Context&) {}
}  // namespace kav
