#pragma once
// The typespec language and field validation: ParseTypespec turns the typespec in the record
// buffer into the shared field description; ValidateEntry checks the answer in the record
// buffer against it, leaving the stored value in the record buffer (and the number in the value
// register), or an error code and message. Both are thin adapters over the typed ReadTypespec and
// CheckAnswer below, which take the texts, the field description and the settings.
// Own state: the tables of the Typespecs object bound into the context.
#include <optional>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/status.h"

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

// The typed functions under the routines above.

// Reads a typespec into field: the defaults of its type letter, then what it gives.
// refusal::kBadTypespec: "Unknown type" leaves field as it was, "Closing paren needed" with what was read before the
// paren.
Status ReadTypespec(std::string_view spec, const TypespecState& tables, FieldDescription& field);
// Completes a field description from its type letter: the type index, the choices of "Y" and
// "V", the significant digits of "B" (PrepareFieldType).
void CompleteFieldType(FieldDescription& field, const TypespecState& tables, int defaultDigits);

// An answer checked against a field description.
struct CheckedAnswer {
  Status status;                // Ok, or the refusal (its code and the words shown)
  std::string stored;           // accepted: the answer as it is stored (the cleaned text, the bytes
                                // of a date, time or code sequence, or the 4-byte real of a number;
                                // empty for a number field left empty); refused: the text as the
                                // check left it
  std::optional<float> value;   // the number read or chosen, where the check got one
  bool storesNumber = false;    // the field's type stores a number (base class "#")
};
// Checks answer against field (completed here as by CompleteFieldType) under the settings.
CheckedAnswer CheckAnswer(std::string_view answer, const FieldDescription& field, const TypespecState& tables,
                          const ValidationSettings& settings, const NumberSettings& num);

}  // namespace kav
