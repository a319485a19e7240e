// zeriru options FILE: the reporter options embedded in a binary, as the options file writes them.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "crash/capture/EmbeddedData.h"
#include "crash/writers/OptionsText.h"
#include "tools/zeriru/Command.h"

namespace {

// The fraction of a day gives the time of day, and 25569 days take the value to the Unix epoch;
// for example, 25569.5 gives 43200 seconds, which prints as 1970-01-01 12:00:00. Zero or a
// negative value prints as "none".
std::string FormatDate(double days) {
  if (days <= 0) return "none";
  // Days since 30 December 1899, UTC.
  const auto seconds = static_cast<std::time_t>(std::llround((days - 25569.0) * 86400.0));
  std::tm t{};
  gmtime_r(&seconds, &t);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &t);
  return buffer;
}

int RunOptions(const zeriru_tool::CommandArgs &args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: zeriru options FILE\n");
    return 2;
  }
  TZeriruModuleOptions options("", false);
  // Fills options from the binary's appended data and gives an empty result when the file has none
  // to use.
  const auto data = ReadEmbeddedDataOfFile(args[0], options, true);
  if (!data) {
    std::fprintf(stderr, "zeriru options: %s carries no usable reporter data\n", args[0].c_str());
    return 1;
  }
  // The header starts with "#" so that it stands apart from the option lines that follow.
  std::printf("# data version %u, compiled %s\n", data->DataVersion, FormatDate(data->CompileDate).c_str());
  std::fputs(OptionsToText(options).c_str(), stdout);
  return 0;
}

const zeriru_tool::ZeriruCommand kOptions("options", "FILE", "print the reporter options embedded in a binary",
                                          RunOptions);

}  // namespace
