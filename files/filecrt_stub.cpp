// Placeholder until the file table lands.
#include "files/filecrt.h"

namespace kav {
void LoadFileTables(Context&) {}
void CreateDatabaseFile(Context&, int, bool) {}
}  // namespace kav
