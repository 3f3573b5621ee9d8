// The stream reader and init blocks on an arbitrary init stream file: opening it, loading every
// init block its directory names, and the stream tool's dump of the same bytes, whose text
// must compile back into a file that dumps to the same sections.
#include <cstddef>
#include <cstdint>
#include <string>

#include "channels/streamcodec.h"
#include "channels/streamsource.h"
#include "channels/strmpkg.h"
#include "fuzz/fuzz_env.h"
#include "input/keeppkg.h"

namespace {

// The dump without its comment lines (which tell the file's size and notes on damage).
std::string Sections(const std::string& dump) {
  std::string out;
  std::size_t i = 0;
  while (i < dump.size()) {
    std::size_t j = dump.find('\n', i);
    j = j == std::string::npos ? dump.size() : j + 1;
    const std::size_t first = dump.find_first_not_of(' ', i);
    if (first >= j || dump[first] != '#') out.append(dump, i, j - i);
    i = j;
  }
  return out;
}

constexpr int kInitFile = 13;
const char* const kInitName = "KAVINIT.DAT";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kav;
  const std::string file(reinterpret_cast<const char*>(data), size);

  // Each block as a program run of its own: the first bad one ends a run.
  const streamcodec::StreamFileHead head = streamcodec::ReadHead(file);
  bool any = false;
  for (int block = 1; block <= streamcodec::kMaxStreams - 300; ++block) {
    if (!streamcodec::FindStream(head.n, head.directory, 300 + block)) continue;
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

  const std::string text = streamsource::Dump(file);
  std::string again, error;
  KAV_FUZZ_CHECK(streamsource::Compile(text, again, error));
  KAV_FUZZ_CHECK(Sections(streamsource::Dump(again)) == Sections(text));
  return 0;
}
