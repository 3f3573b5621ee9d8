#pragma once
// The shared values and types of the program and the common helper functions.
#include "common/abort.h"
#include "common/context.h"
#include "common/helpers.h"
#include "common/mbf.h"
#include "common/numtext.h"
