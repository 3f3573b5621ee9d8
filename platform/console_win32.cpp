// The back ends for the real standard input and output on Windows.
#include <cstdio>

#include "platform/console.h"

namespace kav::platform {

std::unique_ptr<ConsoleBackend> MakeStdioBackend() { return MakeTranscriptBackend(stdin, stdout); }

}  // namespace kav::platform
