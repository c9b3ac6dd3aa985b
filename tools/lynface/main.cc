// lynface: command-line front end of lynFaceEngine.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lynface/command.h"
#include "lynface/engine.h"

namespace lynface_cli {

// The list is a local static, built on first use, because LYNFACE_COMMAND registers from static
// initialisers in other files, whose order is not fixed.
static std::vector<Command>& Registry() {
  static std::vector<Command> r;
  return r;
}

bool RegisterCommand(const Command& cmd) {
  Registry().push_back(cmd);
  return true;
}

const std::vector<Command>& Commands() { return Registry(); }

bool EngineUsable(const char* command) {
  if (caFaceEngine_TablesUsable()) return true;
  std::fprintf(stderr,
               "lynface %s: the engine is unusable: a built-in detection table failed its "
               "checks\n",
               command);
  return false;
}

bool ParseIntIn(const std::string& s, int lo, int hi, int* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow only through errno and does not clear it on success, so an old error
  // would otherwise reject a good number.
  errno = 0;
  const long x = std::strtol(s.c_str(), &end, 10);
  // "12x" fails because end stops at the x. Leading blanks and a plus sign pass, as strtol accepts
  // them. The range is tested on the long, before narrowing to int.
  if (errno != 0 || *end != '\0' || x < lo || x > hi) return false;
  *v = static_cast<int>(x);
  return true;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace lynface_cli

static void Usage(FILE* out) {
  std::fprintf(out, "usage: lynface COMMAND [options] ...\n\ncommands:\n");
  // This is a copy, so sorting it leaves the registry in its own order.
  auto cmds = lynface_cli::Commands();
  std::sort(cmds.begin(), cmds.end(),
            [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& c : cmds) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
  std::fprintf(out, "\n`lynface COMMAND --help` describes a command's options.\n");
}

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    Usage(stdout);
    return 0;
  }
  for (const auto& c : lynface_cli::Commands()) {
    // With no further arguments both pointers are equal and the command gets an empty list.
    if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "lynface: unknown command '%s'\n", name.c_str());
  Usage(stderr);
  return 2;
}
