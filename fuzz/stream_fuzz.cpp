// The stream reader and init blocks on an arbitrary init stream file: opening it, loading every
// init block its directory names, and the stream tool's dump of the same bytes, whose text
// must compile again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "channels/streamcodec.h"
#include "channels/strmpkg.h"
#include "channels/strmpkg_registers.h"
#include "common/filenumbers.h"
#include "fuzz/fuzz_env.h"
#include "input/keeppkg.h"
#include "streamtext/streamtext.h"

namespace {

const char* const kInitName = "KAVINIT.DAT";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kav;
  const std::string file(reinterpret_cast<const char*>(data), size);

  // Each block as a program run of its own: the first bad one ends a run.
  const streamcodec::StreamFileHead head = streamcodec::ReadHead(file);
  bool any = false;
  for (int block = 1; block <= streamcodec::kMaxStreams - kInitBlockStreamBase; ++block) {
    if (!streamcodec::FindStream(head.n, head.directory, kInitBlockStreamBase + block)) continue;
    any = true;
    fuzz::Program p;
    p.put(kInitName, file);
    fuzz::Run(p.ctx, [&] {
      OpenStreamFile(p.ctx, kInitFile, kInitName);
      LoadInitBlock(p.ctx, block);
    });
  }
  if (!any) {  // the open and a missing block
    fuzz::Program p;
    p.put(kInitName, file);
    fuzz::Run(p.ctx, [&] {
      OpenStreamFile(p.ctx, kInitFile, kInitName);
      LoadInitBlock(p.ctx, 52);
    });
  }

  // A generic reader: every stream read as texts where the tags are texts, numbers otherwise.
  {
    fuzz::Program p;
    p.put(kInitName, file);
    fuzz::Run(p.ctx, [&] {
      OpenStreamFile(p.ctx, kInitFile, kInitName);
      for (int s = 1; s <= streamcodec::kMaxStreams; ++s) {
        if (!streamcodec::FindStream(head.n, head.directory, s)) continue;
        fuzz::Run([&] {
          SelectStream(p.ctx, s);
          for (int i = 0; i < 64; ++i) {
            if (i % 2 == 0)
              ReadStreamText(p.ctx);
            else
              ReadStreamNumber(p.ctx);
          }
        });
      }
    });
  }

  // The tool's text of any file compiles.
  std::string compiled, error;
  KAV_FUZZ_CHECK(streamtext::Compile(streamtext::Dump(file), compiled, error));
  return 0;
}
