#pragma once
// System information of the bug report: one collector per report item, each returning the item's
// text as the report shows it. Collectors read the system at the moment they are called, never
// raise, and give an empty text when their source is not available on this machine.
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/NetworkAdapters.h"
#include "platform/UserAccount.h"

// --- Processes and modules
// ------------------------------------------------------------------------

// One running process.
struct REdazuvOdavozoVuvo {
  std::uint32_t ProcessId = 0;
  std::string ExePath;  // full path, or the bare executable name when the path cannot be read
  std::string Description;
  std::string Version;
  std::uint32_t PriorityClass = 0;  // 32 normal, 64 low, 128 high, 256 real-time, 0x4000, 0x8000
  std::uint64_t MemoryBytes = 0;    // resident set, 0 when not known
  std::uint32_t ThreadCount = 0;    // 0 when not known
};
using TZeriruProcessesList = std::vector<REdazuvOdavozoVuvo>;

// Empties `list` and fills it with every process that can be read, sorted by process id.
void CollectProcesses(TZeriruProcessesList &list);

// The priority class that stands for a scheduling nice value: real-time scheduling 256 (real-time),
// nice -10 and below 128 (high), -9 to -1 0x8000 (above normal), 0 32 (normal), 1 to 14 0x4000
// (below normal), 15 and above 64 (low).
std::uint32_t PriorityClassOfNice(int nice, bool realTime);

// A module loaded in this process, with the facts the report's modules table shows. The module
// registry takes these in when it brings itself up to date.
struct TLoadedModuleFacts {
  std::uintptr_t ModuleHandle = 0;
  std::string FileName;  // full path
  std::string FileDescription;
  std::string FileVersion;
  std::uint64_t FileSize = 0;
  std::time_t LastWriteTime = 0;
};
// The modules loaded now, sorted by handle.
std::vector<TLoadedModuleFacts> CollectModules();
// Brings the module registry up to date with every module loaded now (light entries for those not
// registered yet), sorted by handle.
class TZeriruModulesList;
void CollectModules(TZeriruModulesList &registry);

// Description and version of a file. ELF files carry no description; the version is the numbers
// after ".so." of the file's real name (a library link is followed: libz.so.1 -> "1.2.13"). A
// version "0.0.0.0" is empty.
void ReadVersionInfo(const std::string &fileName, std::string &description, std::string &version);

// --- Texts of single items
// ------------------------------------------------------------------------

// "10.1.2.3" -> "010.001.002.003"; "" -> "000.000.000.000".
std::string PadAddress(std::string_view text);
// The file name without its folder, and " - (" description ")" when there is a description.
std::string NameDescriptionText(const std::string &fileName, const std::string &description);
// Every parameter in double quotes, separated by one blank (the program's name not included).
std::string ParametersText(const std::vector<std::string> &parameters);
// The address as 16 upper-case hexadecimal digits; empty for 0.
std::string ExceptionAddressText(std::uintptr_t address);
// A window's text as the report shows it: cut to 256 characters, each run of control characters
// made one blank.
std::string WindowTextOf(std::string_view text);

// What processing knows of the raised object (filled from the exception record).
struct ExceptionFacts {
  bool isObject = false;  // a valid exception object
  std::string className;
  std::string message;
  bool isAccessViolation = false;
  bool recordReadable = false;  // the fault's details (kind of access, address) are known
  bool writeAccess = false;
  std::uintptr_t codeAddress = 0;
  std::uintptr_t accessAddress = 0;
};
// "Unknown exception type" when the object is not valid, else its class name.
std::string ExceptionTypeText(const ExceptionFacts &e);
// The message, remade for an access violation whose details are known, and ending with ".".
std::string ExceptionMessageText(const ExceptionFacts &e);

std::string UserIdText();
std::string UserNameText();  // the owner's full name (GECOS)
std::string CompanyText();   // no such fact on Linux: always empty
std::string PrivilegesText();
std::string FormClassText();
std::string FormTextText();
std::string ComputerNameText();
std::string TotalMemoryText();
std::string FreeMemoryText();
// The file system of the main executable: `exePath` is its path.
std::string TotalDiskText(const std::string &exePath);
std::string FreeDiskText(const std::string &exePath);
// Days since the system started; the report writes it in its duration format.
std::optional<double> SystemUpTimeDays();
std::string ProcessorText();
std::string DisplayModeText();
std::string DisplayDpiText();
std::string VideoCardText();
std::string PrinterText();
std::string OsTypeText();
std::string BuildText();
std::string UpdateText();
std::string LanguageText();
std::string CharsetText();

// The six network lines, each with one 15-character value per adapter, joined by " - ".
struct TNetworkTexts {
  std::string IpAddress, Submask, Gateway, Dns1, Dns2, Dhcp;
};
TNetworkTexts CollectNetworkTexts();
// The same from given adapters and name servers (the servers are the system's, so every adapter
// shows them).
TNetworkTexts NetworkTexts(const std::vector<platform::NetworkAdapter> &adapters,
                           const std::vector<std::string> &dnsServers);
// One line per capability: its name padded to 31 characters, " - ON" or " - OFF", CR LF.
std::string PrivilegesText(const std::vector<platform::Capability> &capabilities);

// Every value above that the report takes from this machine, keyed by the report item's name
// ("Computer|Name", "Network|DHCP", ...). `exePath` is the main executable's path (for the disk
// items). "Computer|System Up Time" is left to the report's duration format (SystemUpTimeDays), and
// "User|Email" to the dialog.
std::map<std::string, std::string> CollectSystemValues(const std::string &exePath);

// Bytes in gigabytes with at most two decimals ("0.##"), in the locale's decimal separator.
std::string FormatGigabytes(std::uint64_t bytes);
