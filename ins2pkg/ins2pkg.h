#pragma once
// Installation and site configuration: settings files, editors, CONFIG.SYS, installation and
// validated prompts.
#include "ins2pkg/config.h"
#include "ins2pkg/editors.h"
#include "ins2pkg/prompts.h"
#include "ins2pkg/settings.h"
