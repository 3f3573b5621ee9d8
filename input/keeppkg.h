#pragma once
// The keep table's start-up values, init blocks read from the stream file, and keep references.
#include "common/context.h"

namespace kav {

void InitKeepTable(Context& ctx);
void LoadInitBlock(Context& ctx, int block);
// A negative value register -k becomes KeepReal(k); 0 or more is left alone.
void ResolveKeepReference(Context& ctx);

}  // namespace kav
