#pragma once
// Drives, paths and file names: path prefixes from the path table (ctx.paths), and the names and
// folders of the numbered files from the file and database tables (ctx.files, ctx.databases) and
// the database set (keep::kDatabaseSet). They write nothing.
#include <string>
#include <string_view>

#include "common/context.h"

namespace kav {

std::string PathPrefix(const Context& ctx, std::string_view d);
std::string PathOfNumber(const Context& ctx, int n);
std::string FileDirectory(const Context& ctx, int f, int live);
std::string DatabaseFileName(const Context& ctx, int f, int live);
// Named by the design, called by no program: kept for the test that documents it.
std::string CurrentFileName(const Context& ctx, int f);
int DriveNumber(std::string_view s);

}  // namespace kav
