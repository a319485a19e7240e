// zeriru screenshot [--active] FILE: the screen as the reporter pictures it at a fault (focus frame,
// mouse cursor, 256 colours), saved as a palette PNG.
#include <cstdio>
#include <string>

#include "crash/capture/OptionBits.h"
#include "crash/report/Screenshot.h"
#include "tools/zeriru/Command.h"

namespace {

int Run(const zeriru_tool::CommandArgs &args) {
  const bool active = args.size() == 2 && args[0] == "--active";
  if (args.size() != 1 && !active) {
    std::fprintf(stderr, "usage: zeriru screenshot [--active] FILE\n");
    return 2;
  }
  TScreenshot shot;
  if (!shot.Capture(active ? kSendOptionsActiveWindowOnly : 0)) {
    std::fprintf(stderr, "zeriru screenshot: %s\n", kNoScreenshotNote);
    return 1;
  }
  if (!shot.WritePng(args.back())) {
    std::fprintf(stderr, "zeriru screenshot: cannot write %s\n", args.back().c_str());
    return 1;
  }
  return 0;
}

const zeriru_tool::ZeriruCommand command("screenshot", "[--active] FILE",
                                         "picture the screen as a fault's report does", Run);

}  // namespace
