// Subcommand registry of the lynface tool. A subcommand lives in its own
// cmd_<name>.cc and registers itself with LYNFACE_COMMAND.
#ifndef LYNFACE_TOOLS_COMMAND_H
#define LYNFACE_TOOLS_COMMAND_H

#include <string>
#include <vector>

namespace lynface_cli {

// Returns the process exit code. args excludes the program and command names.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* summary;  // one line for `lynface help`
  CommandFn run;
};

bool RegisterCommand(const Command& cmd);

// Whole-string decimal integer within [lo, hi]; false (v untouched) otherwise.
bool ParseIntIn(const std::string& s, int lo, int hi, int* v);
const std::vector<Command>& Commands();

// s as a JSON string literal (quotes, backslashes and control characters
// escaped; other bytes, UTF-8 included, as they are).
std::string JsonString(const std::string& s);

// False, with "lynface <command>: the engine is unusable: ..." on stderr,
// when a built-in detection table failed its checks (the engine's own log
// line above names the check): commands that detect then exit with 1
// instead of reporting pictures without faces.
bool EngineUsable(const char* command);

}  // namespace lynface_cli

#define LYNFACE_COMMAND(ident, name, summary, fn) \
  static const bool lynface_cmd_registered_##ident = \
      ::lynface_cli::RegisterCommand(::lynface_cli::Command{name, summary, fn})

#endif
