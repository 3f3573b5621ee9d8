#pragma once
// The typespec language and field validation: ParseTypespec turns the typespec in the record
// buffer into the shared field description; ValidateEntry checks the answer in the record
// buffer against it, leaving the stored value in the record buffer, or an error code and message.
// Own state: the tables of the Typespecs object bound into the context.
#include <string>

#include "common/context.h"

namespace kav {

// The typespec tables and limits. The member values are those InitTypespecTables and
// InitTypespecLimits set, so the tables of a new Typespecs are already complete.
struct TypespecState {
  std::string typeLetters = "%#B$AEYNVDT*LCI";  // the order gives the type index
  std::string baseClasses = "###$$##$#BB#BBB";  // # number, $ text, B byte string
  std::string fileNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$&#@!%`'()-{}_";
  float openLimit = 1e15f;            // minimum -openLimit, maximum openLimit unless given
  float numberTypeDecimals = -7;      // type "#": 7 significant digits unless given
};

// The typespec module's object: owns the tables, built for the context it serves and bound into it.
class Typespecs : public BoundModule<Typespecs, &Context::typespecs> {
 public:
  explicit Typespecs(Context& ctx) : BoundModule(ctx) {}
  TypespecState state;
};

void InitTypespecTables(Context& ctx);
void InitTypespecLimits(Context& ctx);
void ParseTypespec(Context& ctx);
void PrepareFieldType(Context& ctx);
void ValidateEntry(Context& ctx);

}  // namespace kav
