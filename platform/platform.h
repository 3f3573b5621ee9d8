#pragma once
// The host stand-ins for DOS and the text console, used by both programs.
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/fs_error.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"
#include "platform/sysvals.h"
