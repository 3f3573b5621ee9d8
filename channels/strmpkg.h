#pragma once
// Binary streams of the stream file (the init file): the Streams object opens the file, selects
// a stream and reads its values strictly forward. Its members return a Status (or a Result with
// one), touch no shared value (readInitBlock writes the keep table it is given) and never end the
// program: the caller applies the status. The routines the design names over them, with their
// shared values, are in channels/strmpkg_registers.h.
// Own state: the Streams object bound into the context; it reads the stream file through the
// context's file layer.
#include <string>

#include "common/context.h"
#include "common/status.h"

namespace kav {

// The error codes of the stream reader's failures.
namespace streamerror {
constexpr int kEndOfStream = 1;    // "End of stream ..."
constexpr int kNumberMissing = 2;  // "# missing ..."
constexpr int kNotOpen = 3;        // "Bin Stream file not open", "Stream file not open ..."
constexpr int kNotSelected = 4;    // "Stream not selected"
constexpr int kTextMissing = 5;    // "String missing ..."
constexpr int kNoSuchStream = 6;   // "Bin Stream n missing"
}  // namespace streamerror

// The stream reader's object: owns the open stream file's directory and the reading position,
// built for the context it serves (whose file layer holds the stream file) and bound into it.
class Streams : public BoundModuleWithState<Streams, &Context::streams, StreamState> {
 public:
  explicit Streams(Context& ctx);
  ~Streams();

  // Opens the stream file fullName on channel file and loads its directory. A file that cannot
  // be opened gives the file layer's status; one that is not open afterwards kNotOpen.
  [[nodiscard]] Status open(int file, const std::string& fullName);
  // Selects stream n, reading on from its first value: kNotOpen, kNoSuchStream.
  [[nodiscard]] Status select(int stream);
  // The next value of the selected stream, a text or a number: kNotOpen, kNotSelected,
  // kEndOfStream, kTextMissing or kNumberMissing, the texts naming where the value was.
  [[nodiscard]] Result<std::string> text();
  [[nodiscard]] Result<float> number();
  // Selects stream n and reads the init block it holds into keep (ReadInitBlock,
  // input/keeppkg.h): the status of the selection, of a read or of the block.
  [[nodiscard]] Status readInitBlock(int stream, KeepTable& keep, const NumberSettings& num);
  // Closes nothing; forgets the file, its directory and the selection (InitStreams).
  void reset();

 private:
  using BoundModuleWithState::state;
  [[nodiscard]] Status load(long long record);
  [[nodiscard]] Status readBytes(int n, std::string& out);
  [[nodiscard]] Status readable();
  [[nodiscard]] Status nextTag();
  [[nodiscard]] Status next(bool asText, std::string& bytes);
  bool fileOpen();
  std::string positionSuffix();
  Status endOfStream();

  Context& files_;
};

// The stream reader bound into the context (a logic error when none is).
Streams& StreamsOf(Context& ctx);

void InitStreams(Context& ctx);
// The start of everything up to the stream reader once the file tables are loaded, in the
// program's order: number settings, file layer, channels, keep table, stream reader.
void InitChannelLayers(Context& ctx);

}  // namespace kav
