#pragma once
// The readable text form of a stream file: compiled into a stream file by the stream tool and
// by tests, and produced back from any stream file by its dump. It works on texts and bytes only:
// no context, no host.
//
//   # a comment runs to the end of the line
//   streams 360                  optional: N when it is not the highest stream number
//   format 10 file 21 terms 1 0 conversion 0     stream 10: a record format
//     field 1 -4 1 20            position, type, repeat, keep index
//   end
//   block 52                     stream 300 + 52: an init block
//     3 2 "#1.5"                 first entry, count, item
//   end                          (writes the closing 0 0 "END")
//   stream 400                   any values
//     "TEXT" 12 -300 1.5 byte 0xFE eos
//   end
//   size 2048                    optional: the file's length in bytes (cut, or filled with NULs)
//   raw 3 1 "FF00A1"             optional: bytes laid over the built file from record 3, byte 1
//
// Values: a number is written in the shortest encoding (a small number, a 2-byte integer for
// whole numbers up to 32767 in size, otherwise a real); 12:b, 12:w and 12:r force the byte,
// 2-byte and real forms. A text in double quotes (escapes \" \\ \xHH) is written as an empty
// tag, a letter tag for one capital letter, tag 252 for "[", otherwise counted; "E":n forces
// the counted form. `byte N` writes one raw byte, `eos` an end tag. Every stream is followed
// by an end tag.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kav::streamtext {

struct Source {
  std::map<int, std::string> streams;  // token bytes without the closing end tag
  std::optional<int> count;            // `streams N`
  std::optional<long long> size;       // `size BYTES`
  std::vector<std::pair<std::size_t, std::string>> raws;  // `raw`: file offset, bytes
};

// Parses a source; false with "line L: ..." in error.
bool Parse(std::string_view text, Source& out, std::string& error);
// Parses and builds the stream file.
bool Compile(std::string_view text, std::string& file, std::string& error);
// The source text of any bytes taken as a stream file. Streams that follow the format or
// init-block layout come out as such; any other stream as its values. Whatever the sections do
// not give back (bytes outside the streams, another layout) follows as `size` and `raw`, so the
// dump compiles to the file byte for byte.
std::string Dump(std::string_view file);
// A text in double quotes as the text forms read it: \" \\ and \xHH for a byte outside printable
// ASCII. With bareBackslash, for readers that keep a backslash that starts no escape, such a
// backslash is written as it is (so "C:\KAV20" stays as written).
std::string QuoteText(std::string_view s, bool bareBackslash = false);
// Why the bytes are no stream file (no streams announced, or none of the announced streams has
// a directory entry that points into the file after the directory); nullopt for a stream file.
std::optional<std::string> NotAStreamFile(std::string_view file);

}  // namespace kav::streamtext
