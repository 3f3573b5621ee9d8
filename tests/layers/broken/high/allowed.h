#pragma once
#include "low/low_registers.h"
