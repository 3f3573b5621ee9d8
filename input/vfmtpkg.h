#pragma once
// The typespec language and field validation. The Typespecs object owns the typespec tables
// and offers the typed operations as members: read turns a typespec into a field description,
// check checks an answer against one, complete fills in what a type letter implies. They return
// a Status (or a CheckedAnswer with one), touch no shared value and never end the program.
// ReadTypespec, CompleteFieldType and CheckAnswer are the same on tables given. The routines the
// design names over them, on the record buffer and the shared field description, are in
// input/vfmtpkg_registers.h.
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

// The typespec module's object: owns the tables, built for the context it serves and bound into it.
class Typespecs : public BoundModule<Typespecs, &Context::typespecs> {
 public:
  explicit Typespecs(Context& ctx) : BoundModule(ctx) {}

  // ReadTypespec, CompleteFieldType and CheckAnswer on this object's tables.
  [[nodiscard]] Status read(std::string_view spec, FieldDescription& field) const;
  void complete(FieldDescription& field, int defaultDigits) const;
  [[nodiscard]] CheckedAnswer check(std::string_view answer, const FieldDescription& field,
                                    const ValidationSettings& settings, const NumberSettings& num) const;
  const TypespecState& tables() const { return state_; }
  // The tables and the limits as they start (InitTypespecTables, InitTypespecLimits).
  void resetTables();
  void resetLimits();

 private:
  TypespecState state_;
};

// The typespec tables bound into the context (a logic error when none is).
Typespecs& TypespecsOf(Context& ctx);

void InitTypespecTables(Context& ctx);
void InitTypespecLimits(Context& ctx);

// The typed functions on tables given.

// Reads a typespec into field: the defaults of its type letter, then what it gives.
// refusal::kBadTypespec: "Unknown type" leaves field as it was, "Closing paren needed" with what was read before the
// paren.
Status ReadTypespec(std::string_view spec, const TypespecState& tables, FieldDescription& field);
// Completes a field description from its type letter: the type index, the choices of "Y" and
// "V", the significant digits of "B".
void CompleteFieldType(FieldDescription& field, const TypespecState& tables, int defaultDigits);

// Checks answer against field (completed here as by CompleteFieldType) under the settings.
CheckedAnswer CheckAnswer(std::string_view answer, const FieldDescription& field, const TypespecState& tables,
                          const ValidationSettings& settings, const NumberSettings& num);

}  // namespace kav
