// Windows ends a console program through its control handler, not by signals: nothing to hold.
#include "platform/signal_hold.h"

namespace kav::platform {

EndingSignalsHeld::EndingSignalsHeld() : saved_{} {}
EndingSignalsHeld::~EndingSignalsHeld() = default;

}  // namespace kav::platform
