// kshelpc SOURCE[.TXT] [HELPFILE [SYMBOLS]]: compiles help source into the
// framework's help file (SOURCE.HLP) and a symbols file (SOURCE.H).
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/helpc/helpc.h"

// Turns one help source into two output files, with the compiler itself behind helpc::compile. A
// source that will not open is retried with .TXT, but only when its name holds no dot. Warnings
// are printed even for a successful run, while errors stop it before either output is opened, so
// earlier outputs survive a bad source. The exit code is 2 for wrong usage and 1 for any other
// failure.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: kshelpc source[.TXT] [helpfile [symbols]]\n");
    return 2;
  }
  std::string source = argv[1];
  std::ifstream in(source, std::ios::binary);
  if (!in && source.find('.') == std::string::npos) {
    source += ".TXT";
    in.open(source, std::ios::binary);
  }
  if (!in) {
    std::fprintf(stderr, "kshelpc: cannot open %s\n", source.c_str());
    return 1;
  }
  // The default output names replace the last extension: GUIDE.TXT gives GUIDE.HLP and GUIDE.H.
  std::string base = source.substr(0, source.rfind('.') == std::string::npos ? source.size() : source.rfind('.'));
  std::string helpFile = argc > 2 ? argv[2] : base + ".HLP";
  std::string symbols = argc > 3 ? argv[3] : base + ".H";
  helpc::Result r = helpc::compile(in, source);
  for (const std::string& w : r.warnings) std::fprintf(stderr, "Warning: %s\n", w.c_str());
  for (const std::string& e : r.errors) std::fprintf(stderr, "Error: %s\n", e.c_str());
  if (!r.ok) return 1;
  std::ofstream out(helpFile, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(r.file.data()), static_cast<std::streamsize>(r.file.size()));
  if (!out) {
    std::fprintf(stderr, "kshelpc: cannot write %s\n", helpFile.c_str());
    return 1;
  }
  std::ofstream sym(symbols, std::ios::binary | std::ios::trunc);
  sym << r.symbols;
  if (!sym) {
    std::fprintf(stderr, "kshelpc: cannot write %s\n", symbols.c_str());
    return 1;
  }
  return 0;
}
