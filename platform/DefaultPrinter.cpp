/*
 * Finds the default CUPS queue by reading environment variables and CUPS's files in a fixed order,
 * then reads that queue's PPD for driver facts. Each file helper returns an empty string when its
 * file is missing or has no match, which sends ReadDefaultPrinter on to the next source.
 */
#include "platform/DefaultPrinter.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// "Default name" (or "Default name/instance") of an lpoptions file.
std::string LpoptionsDefault(const std::string &file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string key, name;
    // Only the queue name is kept, e.g. "Default office/duplex" gives office.
    if (f >> key >> name && key == "Default") return name.substr(0, name.find('/'));
  }
  return {};
}

std::string PrintersConfDefault(const std::string &file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string tag = "<DefaultPrinter ";
    // rfind at 0 is a prefix test and guarantees a nonempty line, so back() is defined;
    // "<DefaultPrinter lab>" gives lab.
    if (line.rfind(tag, 0) == 0 && line.back() == '>')
      return line.substr(tag.size(), line.size() - tag.size() - 1);
  }
  return {};
}

// `*Key: "value"` of a PPD file.
std::string PpdValue(const std::string &file, const std::string &key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("*" + key + ":", 0) != 0) continue;
    const auto open = line.find('"'), close = line.rfind('"');
    // The first and last quotes delimit the value: *NickName: "Generic PS" gives Generic PS; a
    // lone quote yields nothing.
    if (open != std::string::npos && close > open) return line.substr(open + 1, close - open - 1);
  }
  return {};
}

}  // namespace

std::optional<PrinterFacts> ReadDefaultPrinter(const std::string &cupsFolder,
                                               const std::string &homeFolder) {
  PrinterFacts facts;
  // LPDEST wins over PRINTER; an empty variable leaves the name empty, so the next source is
  // tried.
  for (const char *var : {"LPDEST", "PRINTER"})
    if (facts.name.empty())
      if (const char *v = std::getenv(var)) facts.name = v;
  std::string home = homeFolder;
  if (home.empty())
    if (const char *h = std::getenv("HOME")) home = h;
  if (facts.name.empty() && !home.empty()) facts.name = LpoptionsDefault(home + "/.cups/lpoptions");
  if (facts.name.empty()) facts.name = LpoptionsDefault(cupsFolder + "/lpoptions");
  if (facts.name.empty()) facts.name = PrintersConfDefault(cupsFolder + "/printers.conf");
  if (facts.name.empty()) return std::nullopt;
  const std::string ppd = cupsFolder + "/ppd/" + facts.name + ".ppd";
  facts.driver = PpdValue(ppd, "NickName");
  if (facts.driver.empty()) facts.driver = PpdValue(ppd, "ModelName");
  // A missing or unreadable PPD still returns the name, with empty driver fields.
  facts.driverVersion = PpdValue(ppd, "FileVersion");
  return facts;
}

}  // namespace platform
