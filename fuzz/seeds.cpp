// kav_fuzz_seeds OUT-DIR: writes the seed corpus of every fuzz target (OUT-DIR/<target>/...)
// from the demo installation, written in memory from the demo sources, and from the new
// database files as the program creates them. The committed corpus under fuzz/corpus was made
// with it; run it again after a file layout changes.
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "channels/packpkg.h"
#include "channels/packpkg_registers.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/fields.h"
#include "common/mbf.h"
#include "commpkg/commpkg.h"
#include "files/filepkg.h"
#include "kavutil/kavutil.h"
#include "kavutil/programcontext.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"
#include "streamtext/streamtext.h"
#include "testsupport/test_env.h"
#include "tools/kavdemo/demogen.h"

namespace {

namespace fs = std::filesystem;
using namespace kav;

const std::string kSep = "\n@@\n";

bool Write(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string Read(platform::MemoryHostFs& host, const std::string& path) {
  std::string bytes;
  if (!host.readFile(path, bytes)) std::fprintf(stderr, "missing in the demo: %s\n", path.c_str());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kav_fuzz_seeds OUT-DIR\n");
    return 2;
  }
  const fs::path out = argv[1];

  testing::BasicTestEnv<platform::FakeConsoleBackend, ProgramModules> env("C=/d/C;A=/d/A;B=/d/B");
  std::string error;
  if (!demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", env.host, "/d", error)) {
    std::fprintf(stderr, "demo: %s\n", error.c_str());
    return 1;
  }
  const std::string kav = "/d/C/KAV20/";
  const std::string init = Read(env.host, kav + "KAVINIT.DAT");
  const std::string user = Read(env.host, kav + "KAVUSER.DAT");
  const std::string site = Read(env.host, kav + "KAVSITE.DAT");
  const std::string mono = Read(env.host, kav + "MONO.COL");
  const std::string colour = Read(env.host, kav + "COLOR.COL");
  const std::string config = Read(env.host, "/d/C/CONFIG.SYS");
  bool ok = true;

  // stream: the init file, and a few damaged heads.
  ok &= Write(out / "stream", "kavinit", init);
  ok &= Write(out / "stream", "head-only", init.substr(0, 128));
  ok &= Write(out / "stream", "no-data", init.substr(0, 256));

  // formats: the init file with each settings file.
  ok &= Write(out / "formats", "init-site", init + kSep + site);
  ok &= Write(out / "formats", "init-user", init + kSep + user);
  // formats: the site formats with conversion codes 1, 3 and 5, under keep bases that fit them
  // and one that does not.
  std::vector<std::string> convertedInits;  // the init file with codes 1, 3, 5 and 3
  {
    std::ifstream in(std::string(KAV_SOURCE_DIR) + "/demo/kavinit.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Conversion {
      int code;
      const char* base;
    };
    for (const Conversion c : {Conversion{1, "200"}, Conversion{3, "300"}, Conversion{5, "400"}, Conversion{3, "0"}}) {
      std::string changed = text;
      for (const char* format : {"format 10 file 21 terms 0 0 conversion 0", "format 11 file 21 terms 0 0 conversion 0"}) {
        const std::size_t at = changed.find(format);
        if (at == std::string::npos) {
          std::fprintf(stderr, "kavinit.txt: no \"%s\"\n", format);
          return 1;
        }
        changed.replace(at + std::strlen(format) - 1, 1, std::to_string(c.code));
      }
      std::string compiled, why;
      if (!streamtext::Compile(changed, compiled, why)) {
        std::fprintf(stderr, "kavinit.txt with conversion %d: %s\n", c.code, why.c_str());
        return 1;
      }
      convertedInits.push_back(compiled);
      ok &= Write(out / "formats", "conversion-" + std::to_string(c.code) + "-base-" + c.base,
                  compiled + kSep + site + kSep + c.base);
    }
  }

  // settings: user file, site file, init file.
  ok &= Write(out / "settings", "demo", user + kSep + site + kSep + init);
  // dump: the same three files.
  ok &= Write(out / "dump", "demo", user + kSep + site + kSep + init);

  // colourfile and configsys: the demo's files.
  ok &= Write(out / "colourfile", "mono", mono);
  ok &= Write(out / "colourfile", "colour", colour);
  ok &= Write(out / "configsys", "demo", config);
  ok &= Write(out / "configsys", "crlf", "DEVICE=C:\\DOS\\ANSI.SYS\r\nfiles = 10\r\nBUFFERS=20\r\n");
  ok &= Write(out / "configsys", "no-files", "BUFFERS=20\r\nSHELL=C:\\COMMAND.COM /P");
  ok &= Write(out / "configsys", "cr-only", "BUFFERS=20\rFILES=8\rDEVICE=C:\\DOS\\HIMEM.SYS\r");
  ok &= Write(out / "configsys", "mixed-ends", "BUFFERS=20\r\rDEVICE=A.SYS\nFILES=8\r\nSHELL=C:\\COMMAND.COM\n\rLAST");

  // headers: the settings files, and every new database file as the program creates it, under
  // the settings of the demo (the file-number byte, keep entries 31-33, the file).
  {
    env.host.setWorkingDirectory("/d/C/KAV20");
    platform::DosFileSystem dos(env.host, "C=/d/C;A=/d/A;B=/d/B");
    env.ctx.dos = &dos;
    Context& ctx = env.ctx;
    StartModules(ctx);
    SetKeepReal(ctx, keep::kDatabaseSet, 1);
    try {
      LoadSystemSettings(ctx, 0, kInitFile, "KAVINIT.DAT");
    } catch (const platform::ProgramEnd&) {
      std::fprintf(stderr, "settings load: %s\n", ctx.errorMessage.c_str());
      return 1;
    }
    auto site31 = [&] {
      std::string s;
      for (int e = 31; e <= 33; ++e) s += FloatToMbf(KeepReal(ctx, e));
      return s;
    };
    ok &= Write(out / "headers", "user", std::string(1, '\x14') + site31() + user);
    ok &= Write(out / "headers", "site", std::string(1, '\x15') + site31() + site);
    for (int f = 1; f <= 30; ++f) {
      if (f == 13 || f == 20 || f == 21 || ctx.files[static_cast<std::size_t>(f)].baseName.empty()) continue;
      const std::string name = DatabaseFileName(ctx, f, 1);
      try {
        OpenFileChannel(ctx, f, kReplace, false, 1);
        CloseChannels(ctx, f);
      } catch (const platform::ProgramEnd&) {
        std::fprintf(stderr, "new file %d: %s\n", f, ctx.errorMessage.c_str());
        continue;
      }
      const auto r = dos.resolve(name);
      std::string bytes;
      if (!env.host.readFile(r.hostPath, bytes)) continue;
      ok &= Write(out / "headers", "new-" + std::to_string(f),
                  std::string(1, static_cast<char>(f - 1)) + site31() + bytes);
    }
  }

  // typespec: the settings byte, a typespec, the answer.
  struct Case {
    const char* typespec;
    const char* answer;
  };
  const Case cases[] = {
      {"N40(:\\.)", "C:\\KAV20"}, {"N2(:)", "A:"},      {"N60(!\\:.)", "c:\\dos\\ansi.sys"},
      {"%3>0<255(N)", "12"},      {"Y", "yes"},         {"Y3", "N"},
      {"A5", "mono"},             {"I", "x"},           {"E1(EFH|E=Existing, F=Floppy, H=Hard-disk)", "f"},
      {"#10.2", "$1,234.50"},     {"%8.2>-5<99(+-)", "-3.25"}, {"D", "3/5/91"},
      {"D>0", ""},                {"T", "12:30"},       {"L20", "27 91 50 74"},
      {"C>1<4", "1,2"},           {"*(~)", "x"},        {"V(YN|Yes or No)", "YES"},
      {"B", "1e3"},               {"$12>2", "hello world"},
  };
  int i = 0;
  for (const Case& c : cases) {
    ++i;
    ok &= Write(out / "entry", "case-" + std::to_string(i),
                std::string(1, static_cast<char>(i * 37)) + c.typespec + kSep + c.answer);
  }

  // preflite: free memory, the day (bit 6: the memory figure beyond 32 bits), the arguments.
  const char* const lines[] = {
      "mc\n100000\n",
      "mv\n600000\nrun\nkavendrial\n",
      "SV\nC:\n1000\nrun\nkavendrial\n",
      "sv\nC:\n99999999999\nrun\nit\n",
      "st\nB:\n",
      "Fv\nC:\\KAV20\\KAVUSER.DAT\n03/05/91\n",
      "fc\nC:\\KAV20\\KAVUSER.DAT\n02/29/00\n",
      "fv\nC:\\KAV20\\KAVUSER.DAT\n02/30/99\n",
      "ft\nKAV20\\kavuser.dat\n",
      "dV\nC:\\KAV20\n",
      "dt\nC:\\NOWHERE\\\n",
      "x\n",
      "--help\n",
      "--version\n",
  };
  i = 0;
  for (const char* l : lines) {
    ok &= Write(out / "preflite", "args-" + std::to_string(++i), std::string("\x20\xA1\x07\x00\x04", 5) + l);
  }
  ok &= Write(out / "preflite", "args-big-memory", std::string("\x20\xA1\x07\x00\x44", 5) + "mv\n99999999999\nrun\nit\n");
  // oldrelease: the old data disk's files and the old program disk's settings file.
  {
    std::string parts;
    const char* const names[] = {"/d/A/KA1MAST.DAT", "/d/A/KA1ITEM.DAT", "/d/A/KA1MASM.DAT",
                                 "/d/A/KA1MBUD.DAT", "/d/A/KA1J1.DAT", "/d/B/KAVSET.DAT"};
    for (const char* n : names) parts += (parts.empty() ? "" : kSep) + Read(env.host, n);
    ok &= Write(out / "oldrelease", "demo", parts);
  }

  // environment: KAVDRIVES, COMSPEC, KAMODE, KADRIVE1, KADRIVE2, the tail, the answers.
  const char* const environments[] = {
      "A=/demo/A;B=/demo/B;C=/demo/C\nC:\\COMMAND.COM\nH\nC:\nC:\\KAV20\nN\n\ny\n\n",
      "A=/demo/A;B=/demo/B;C=/demo/C\nA:\\COMMAND.COM\nf\na\nb\nN\n\n\ny\n",
      "C=/demo/C;D=/demo/C/KAV20\n\n\n\n\nF\nH\nd\n\\\n\n",
      "C = /demo/C/../C/./KAV20 ; a=..\nC:COMMAND.COM\n\n\n\nD\nH\nC:\\\nE\nY\n",
      "!!NB F8\nA=/demo/A;B=/demo/B;C=/demo/C\nC:\\COMMAND.COM\nH\nC:\nC:\\KAV20\nN\n\ny\n\n",
      "!!XAB\nA=/demo/A,B=/demo/B;C=/demo/C;C=/demo/A\n\n\n\n\nB\n\nA:\n!!XAB\n\n\n",
      "A=/demo/A;B=/demo/B;C=/demo/C\n\n\n\n\n--help\n",
  };
  i = 0;
  for (const char* e : environments) ok &= Write(out / "environment", "env-" + std::to_string(++i), e);

  // check: the drive map and the environment, then files put into the installation.
  const char* const checks[] = {
      "\n",
      "!!NA\n\nKAMODE=M\n@@\nKAVUSER.DAT\ngarbage\n",
      "!!RC F4\nC=/demo/C;A=/demo/A\nKADRIVE1=A:\nKADRIVE2=C:\\KAV20\n",
      "\n\n@@\nKAVSITE.DAT\n\n@@\nC:\\CONFIG.SYS\nFILES=8\r\n",
      "!!EC\nC=/demo/C\n",
      "C=/demo/C/KAV20;D=relative,E\nCOMSPEC=D:\\COMMAND.COM\n@@\nMONO.COL\nxx\n",
  };
  i = 0;
  for (const char* c : checks) ok &= Write(out / "check", "check-" + std::to_string(++i), c);

  // newfiles: the flags, nine 16-bit counts, then keep entries and values.
  {
    auto counts = [](int flags, std::vector<int> values) {
      std::string b(1, static_cast<char>(flags));
      for (int v : values) b += Int16Bytes(v);
      return b;
    };
    ok &= Write(out / "newfiles", "live", counts(1, {120, 16, 200, 1600, 25, 60, 16, 200, 1600}));
    ok &= Write(out / "newfiles", "starter", counts(0, {0, 1, 10, 10, 0, 0, 4, 10, 40}));
    std::string extra = counts(3, {300, 8, 50, 800, 10, 30, 8, 50, 800});
    for (int e : {115, 130, 131, 132, 134, 135, 136, 137}) extra += std::string(1, static_cast<char>(e)) + Int16Bytes(e % 17);
    ok &= Write(out / "newfiles", "extended", extra);
  }

  // kavutil: the command tail, then the answers of a run through a function.
  const std::vector<std::vector<std::string>> runs = {
      {"", "?", "?", "X", "E"},
      {"D", "E", "7", "X:", "E", "Y"},
      {"D", "F", "A", "B", "E", "Y"},
      {"C", "28", "0x", "1", "200", "R", "14", "", "S", "myset", "L", "mono", "M", "C", "E", "Y"},
      {"N", "n", "", "a", "b", "y", "", "", ""},
      {"F", "H", "c", "\\kav20", "", "", "N", ""},
      {"F", "F", "A", "B", "", "Y", "N"},
      {"B", "", "A:", "", "", "", ""},
      {"O", "", "B:", "", "", ""},
      {"U", "", "A:", "", "B:", "", "", ""},
      {"/V"},
      {"C", "S", "\\EXT\\myset", "S", "\\LINKED\\inside", "L", "\\EXT\\SECRET", "E", "Y"},
      {"D", "E", "7", "C:\\EXT", "E", "8", "C:\\LINKED", "E", "Y"},
      // Under host faults, set at the start and changed at a prompt.
      {"!!L", "D", "", "!!K", "", "E", "Y"},
      {"!!L", "B", "ABORT"},
      {"!!RC", "D", "H", "", "E", "Y"},
      {"!!F6", "U", "", "A:", "", "B:", "", "", ""},
      {"!!S3000", "N", "n", "", "a", "b", "y", "", "", ""},
      {"!!NA", "B", "", "A:", "", "!!OA", "", ""},
      {"B", "", "!!EA", "A:", "", "!!XAB", "", ""},
      {"U", "", "!!NA", "A:", "!!OA", "", "B:", "!!RB", "", "!!WB", ""},
      {"!!U4096 S20000", "O", "", "B:", "", ""},
      {"!!RA RB", "F", "H", "c", "\\kav20", "", "", "N", ""},
      {"C", "S", "myset", "!!RC", "S", "other", "!!WC", "E", "Y"},
      {"!!NC", ""},
      {"!!F2", "C", "L", "MONO", "E", "N"},
      {"!!S0", "B", "", "A:", "", "", ""},
      // On image drives shaped by the letters after J<d>: long names, subfolders, FAT16 and
      // FAT32, a partition table, full, write-protected, damaged.
      {"!!JAl JB JCl", "U", "", "A:", "", "B:", "", "", ""},
      {"!!JC JAk", "F", "F", "A", "B", "", "Y", "N"},
      {"!!JCw JAhp", "B", "", "A:", "", "", ""},
      {"!!JCr JAr", "N", "n", "", "a", "b", "y", "", "", ""},
      {"!!JCls JAf", "C", "S", "myset", "S", "other", "E", "Y"},
      {"!!JC JAx JBo", "O", "", "B:", "", ""},
      // Typed on keys through the line editor: editing keys, the template, Ctrl-D.
      {"!!T", "C", "S", "my\x1b[Dset\x1b[3~", "S", "\x1b[A\x7fx", "E", "Y"},
      {"!!T JC", "D", "E", "7", "X:\x7f\x7f" "C:\\EXT", "E", "8", "\x1bOP\x1b[[C", "E", "Y"},
      {"!!T", "B", "\x04"},
  };
  i = 0;
  for (const auto& run : runs) {
    std::string text;
    for (std::size_t k = 0; k < run.size(); ++k) text += (k ? "\n" : "") + run[k];
    ok &= Write(out / "kavutil", "run-" + std::to_string(++i), text);
  }
  // kavutil with files of its own put onto the drives (after "@@" lines: the name, the bytes).
  const std::vector<std::pair<std::string, std::string>> withFiles = {
      {"!!F12\nF\nH\nc\n\\kav20\n\n\nY\n\n\nN\n", "C:\\CONFIG.SYS\nFILES=8\r\nBUFFERS=20\r\n"},
      {"!!F12\nF\nF\nA\nB\n\nY\nN\n", "A:\\CONFIG.SYS\nfiles = 30\r\nDEVICE=HIMEM.SYS\r\nFILES=4\r\n"},
      {"!!F12 RC\nF\nH\nc\n\\kav20\n\n\nN\n", "C:\\CONFIG.SYS\nFILES=8\r\n"},
      {"D\nE\nE\nY\n", "KAVUSER.DAT\n" + user.substr(0, 300)},
      {"O\n\nB:\n\n\n", "KAVSITE.DAT\n" + site.substr(0, 100) + std::string(60, '\xff')},
      {"C\nL\nMONO\nE\nN\n", "MONO.COL\n" + mono.substr(0, mono.size() / 2)},
      {"\n", "KAVINIT.DAT\n" + init.substr(0, init.size() / 3)},
      {"N\nn\n\na\nb\ny\n\n\n", "B:\\KAVSET.DAT\nshort"},
  };
  for (const auto& [answers, file] : withFiles)
    ok &= Write(out / "kavutil", "files-" + std::to_string(++i), answers + "@@\n" + file);
  for (const std::string& converted : convertedInits) {
    for (const char* answers : {"O\n\nB:\n\n\n\n", "N\nn\n\na\nb\ny\n\n\n\n"})
      ok &= Write(out / "kavutil", "conversion-" + std::to_string(++i), std::string(answers) + "@@\nKAVINIT.DAT\n" + converted);
  }
  return ok ? 0 : 1;
}
