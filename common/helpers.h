#pragma once
// The common helper functions, by topic: numbers (tolerant comparisons, rounding to a step),
// field coding and the record-buffer readers, text (trimmers, overlays), the keep table, and
// drives, paths and file names. They keep no state; they read the tolerances, the record buffer
// and the tables of the context. Positions count from 1. Truth results are bool here; stored
// truth values are -1 / 0 (Truth()).
#include "common/fields.h"
#include "common/filenames.h"
#include "common/keeptable.h"
#include "common/numbers.h"
#include "common/text.h"
