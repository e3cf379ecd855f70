// contentpack SRC OUT [--zip]   builds a content package
// contentpack verify OUT        checks one
// contentpack new DIR           writes a starter game
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/contentpack/contentpack.h"
#include "tools/contentpack/starter.h"

// Exit codes: 0 for success, 1 for an exception, reported on stderr, 2 for a wrong command line.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto usage = [] {
    std::fprintf(stderr, "usage: contentpack SRC OUT [--zip]\n       contentpack verify OUT\n       contentpack new DIR\n");
    return 2;
  };
  try {
    // A command word counts only in first place and with exactly two arguments, so a source folder
    // called new is packed by writing it as ./new OUT.
    if (args.size() == 2 && args[0] == "new") {
      contentpack::NewGame(args[1]);
      std::fprintf(stderr, "contentpack: a starter game is in %s; pack it with: contentpack %s OUT\n", args[1].c_str(),
                   args[1].c_str());
      return 0;
    }
    if (args.size() == 2 && args[0] == "verify") {
      contentpack::Verify(args[1]);
      std::fprintf(stderr, "contentpack: %s is a sound package\n", args[1].c_str());
      return 0;
    }
    contentpack::Options opt;
    std::vector<std::string> pos;
    // --zip may stand anywhere among the arguments; another word with a leading dash ends in the
    // usage text, so a folder named -x has to be given as ./-x.
    for (auto& a : args) {
      if (a == "--zip")
        opt.zip = true;
      else if (!a.empty() && a[0] == '-')
        return usage();
      else
        pos.push_back(a);
    }
    if (pos.size() != 2) return usage();
    opt.progress = [](const std::string& line) { std::fprintf(stderr, "contentpack: %s\n", line.c_str()); };
    contentpack::Pack(pos[0], pos[1], opt);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "contentpack: error: %s\n", e.what());
    return 1;
  }
}
