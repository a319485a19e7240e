#pragma once
// The default printer of the print system (CUPS) and its driver, read from CUPS's own files.
#include <optional>
#include <string>

namespace platform {

struct PrinterFacts {
  std::string name;           // the queue name
  std::string driver;         // the PPD's NickName (else ModelName)
  std::string driverVersion;  // the PPD's FileVersion
};

// The default queue: $LPDEST or $PRINTER; else the "Default" line of ~/.cups/lpoptions, then of
// <cups>/lpoptions; else the <DefaultPrinter> of <cups>/printers.conf. nullopt when none is set.
// The driver comes from <cups>/ppd/<name>.ppd when it can be read.
std::optional<PrinterFacts> ReadDefaultPrinter(const std::string &cupsFolder = "/etc/cups",
                                               const std::string &homeFolder = {});

}  // namespace platform
