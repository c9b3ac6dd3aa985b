/*
 * Prints the engine's name and version on one line, ignores its arguments and returns 0.
 */
#include <cstdio>

#include "lynface/command.h"
#include "lynface/engine.h"

static int RunVersion(const std::vector<std::string>&) {
  std::printf("%s %s\n", caFaceEngine_Name, caFaceEngine_Version);
  return 0;
}

LYNFACE_COMMAND(version, "version", "print the engine's name and version", RunVersion);
