// kavstream compile <source.txt> <out.dat>   writes the stream file of a text source
// kavstream dump <file.dat>                  prints the text source of a stream file; a file
//                                            that is none is refused (exit 1)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "streamtext/streamtext.h"

namespace {

// The file is opened in binary because stream files carry arbitrary byte values. An empty file
// counts as read and leaves bytes empty.
bool ReadAll(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Exit code 2 is kept for a wrong command line; reading, compiling, refusing and writing failures
// end with 1.
int Usage() {
  std::fputs("usage: kavstream compile <source.txt> <out.dat>\n"
             "       kavstream dump <file.dat>\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "compile" && argc == 4) {
    std::string source;
    if (!ReadAll(argv[2], source)) {
      std::fprintf(stderr, "kavstream: cannot read %s\n", argv[2]);
      return 1;
    }
    std::string file, error;
    // Compiling comes before the output is opened, since opening truncates: a source with an error
    // leaves an existing output file as it was.
    if (!kav::streamtext::Compile(source, file, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
      return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    // Closing flushes the buffer, so the test after it also sees a failure of the last bytes, such
    // as a full disk.
    out.close();
    if (!out) {
      std::fprintf(stderr, "kavstream: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (command == "dump" && argc == 3) {
    std::string file;
    if (!ReadAll(argv[2], file)) {
      std::fprintf(stderr, "kavstream: cannot read %s\n", argv[2]);
      return 1;
    }
    // The check has to stand before Dump, which turns any bytes into some text and would not
    // refuse them.
    if (const auto why = kav::streamtext::NotAStreamFile(file)) {
      std::fprintf(stderr, "kavstream: %s is not a stream file: %s\n", argv[2], why->c_str());
      return 1;
    }
    const std::string text = kav::streamtext::Dump(file);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The flush brings a failure on still buffered text into the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return Usage();
}
