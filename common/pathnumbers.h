#pragma once
// The path numbers the program names: rows of the path table (ctx.paths, 1 to kPathCount), each
// the folder of one kind of file.

namespace kav {

constexpr int kFullDatabasePath = 2;  // the full database: master, assemblies and budgets
constexpr int kItemsPath = 3;
constexpr int kBidsPath = 4;

}  // namespace kav
