/*
 * Gathers the user, machine, process, module and network facts of a bug report and turns each into
 * the text the report shows. Most collectors make one platform read and format its result, giving
 * an empty text when the read yields nothing. CollectSystemValues calls them in turn and keys each
 * text by its report item. The network items come from NetworkTexts over the adapters and name
 * servers. Process and module versions both come from ReadVersionInfo, which takes the numbers
 * after ".so." in a file's resolved name.
 */
#include "crash/report/SystemInformation.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "crash/capture/ZeriruModulesList.h"
#include "crash/report/ReportFormats.h"
#include "platform/ComputerName.h"
#include "platform/DefaultPrinter.h"
#include "platform/DiskSpace.h"
#include "platform/LoadedModules.h"
#include "platform/LocaleFacts.h"
#include "platform/MachineFacts.h"
#include "platform/OsRelease.h"
#include "platform/ProcessList.h"
#include "platform/VideoAdapter.h"
#include "platform/X11Display.h"

namespace {

// Strips blanks, tabs, CR and LF at both ends. A text made only of those gives an empty string,
// which callers test to treat a value as missing.
std::string Trim(std::string_view text) {
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  // find_last_not_of cannot be npos once b was found. For example, "  ab \n" gives b=2 and last=3,
  // so the length is 2 and the result is "ab".
  return std::string(text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1));
}

// Gives the part after the last '/', or the whole path when it has none. A path ending in '/'
// gives an empty name.
std::string FilePart(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Hex(std::uintptr_t value) {
  char text[32];
  // Always 16 upper-case digits, padded with zeros: 0x4011F0 gives "00000000004011F0". The 32-byte
  // buffer holds the widest 64-bit value.
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  return text;
}

// Rounds to the nearest MiB: 1572864 bytes (1.5 MiB) gives llround(1.5)=2, so "2 Mb".
std::string Megabytes(std::uint64_t bytes) {
  return std::to_string(
             static_cast<std::uint64_t>(std::llround(static_cast<double>(bytes) / 1048576.0))) +
         " Mb";
}

}  // namespace

// --- Processes and modules
// ------------------------------------------------------------------------

std::uint32_t PriorityClassOfNice(int nice, bool realTime) {
  // Tested in this order so that real-time scheduling wins over any nice value. Nice -5 passes the
  // -10 test and gives 0x8000 at the < 0 test; nice 14 gives 0x4000, and nice 15 gives 64.
  if (realTime) return 256;
  if (nice <= -10) return 128;
  if (nice < 0) return 0x8000;
  if (nice == 0) return 32;
  if (nice < 15) return 0x4000;
  return 64;
}

void ReadVersionInfo(const std::string &fileName, std::string &description, std::string &version) {
  // Both outputs are cleared first, so a failed read never keeps a previous entry's text. The
  // description stays empty on every path.
  description.clear();
  version.clear();
  std::error_code ec;
  // canonical follows links, so a library link such as libz.so.1 is judged by the name of its
  // target. When resolving fails, for example on a missing file, the given name is used as is.
  std::filesystem::path real = std::filesystem::canonical(fileName, ec);
  const std::string name = FilePart(ec ? fileName : real.string());
  const auto so = name.find(".so.");
  // Only a name containing ".so." carries a version. An executable name, or "libfoo.so" with
  // nothing after it, leaves the version empty.
  if (so == std::string::npos) return;
  const std::string numbers = name.substr(so + 4);
  // Only digits and dots may follow: "libssl.so.3" gives "3", while "libx.so.1.2a" gives nothing.
  if (numbers.empty() || numbers.find_first_not_of("0123456789.") != std::string::npos) return;
  // A version made only of zeros and dots, such as "0" or "0.0.0", counts as no version.
  if (numbers.find_first_not_of("0.") == std::string::npos) return;  // all zero
  version = numbers;
}

void CollectProcesses(TZeriruProcessesList &list) {
  list.clear();
  for (const auto &p : platform::ReadProcesses()) {
    REdazuvOdavozoVuvo entry;
    entry.ProcessId = p.pid;
    // Falls back to the process name when the executable path cannot be read. A process with
    // neither a path nor a name is skipped on the next line.
    entry.ExePath = Trim(p.exePath.empty() ? p.name : p.exePath);
    if (entry.ExePath.empty()) continue;
    // Version facts are read only from a real path, never from the bare name.
    if (!p.exePath.empty()) ReadVersionInfo(p.exePath, entry.Description, entry.Version);
    entry.PriorityClass = PriorityClassOfNice(p.nice, p.realTime);
    entry.MemoryBytes = p.residentBytes;
    entry.ThreadCount = p.threads;
    list.push_back(std::move(entry));
  }
}

std::vector<TLoadedModuleFacts> CollectModules() {
  std::vector<TLoadedModuleFacts> list;
  for (const auto &m : platform::ReadLoadedModules()) {
    TLoadedModuleFacts facts;
    facts.ModuleHandle = m.handle;
    facts.FileName = m.path;
    ReadVersionInfo(m.path, facts.FileDescription, facts.FileVersion);
    facts.FileSize = m.fileSize;
    facts.LastWriteTime = m.lastWriteTime;
    list.push_back(std::move(facts));
  }
  // Sorting by handle makes the order independent of the platform's enumeration order.
  std::sort(list.begin(), list.end(),
            [](const auto &a, const auto &b) { return a.ModuleHandle < b.ModuleHandle; });
  return list;
}

void CollectModules(TZeriruModulesList &registry) {
  std::vector<std::uintptr_t> handles;
  // The loaded modules are read anew, and only their handles are passed to the registry's Collect.
  for (const auto &m : platform::ReadLoadedModules()) handles.push_back(m.handle);
  registry.Collect(handles);
}

// --- Single items
// ---------------------------------------------------------------------------------

std::string PadAddress(std::string_view text) {
  // A blank or empty text gives the all-zero address.
  if (Trim(text).empty()) return "000.000.000.000";
  std::string out, part;
  const std::string t = Trim(text);
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t[i] == '.') {
      if (!out.empty()) out += '.';
      out += std::string(part.size() < 3 ? 3 - part.size() : 0, '0') + part;
      part.clear();
    } else {
      part += t[i];
    }
  }
  return out;
}

std::string NameDescriptionText(const std::string &fileName, const std::string &description) {
  std::string text = FilePart(fileName);
  if (!description.empty()) text += " - (" + description + ")";
  return text;
}

std::string ParametersText(const std::vector<std::string> &parameters) {
  std::string text;
  for (const auto &p : parameters) {
    // The blank goes only between items: {"a", "b c"} gives "a" and "b c", each quoted, separated
    // by one blank. An empty list gives an empty text.
    if (!text.empty()) text += ' ';
    text += '"' + p + '"';
  }
  return text;
}

std::string ExceptionAddressText(std::uintptr_t address) {
  // Address 0 means there is no address, so it shows as an empty text rather than sixteen zeros.
  return address ? Hex(address) : std::string();
}

std::string WindowTextOf(std::string_view text) {
  // The text is cut to 256 bytes first; CollapseControlChars then turns each run of control
  // characters into one blank.
  return CollapseControlChars(std::string(text.substr(0, std::min<std::size_t>(256, text.size()))));
}

std::string ExceptionTypeText(const ExceptionFacts &e) {
  return e.isObject ? e.className : std::string("Unknown exception type");
}

std::string ExceptionMessageText(const ExceptionFacts &e) {
  // A non-object gets a fixed text. For an object, its message is used as is. When the object is
  // an access violation whose record is readable, the message is replaced by a text naming the
  // code address, the module (when one is found), the kind of access and the address touched.
  if (!e.isObject) return "Unknown error message.";
  std::string text = e.message;
  if (e.isAccessViolation && e.recordReadable) {
    const std::string kind = e.writeAccess ? "Write" : "Read";
    const platform::LoadedModule module = platform::ModuleOfAddress(e.codeAddress);
    // ModuleOfAddress gives an empty path when the code address lies in no loaded module; the
    // module part is then left out.
    if (!module.path.empty())
      text = "Access violation at address " + Hex(e.codeAddress) + " in module '" +
             FilePart(module.path) + "'. " + kind + " of address " + Hex(e.accessAddress);
    else
      text = "Access violation at address " + Hex(e.codeAddress) + ". " + kind + " of address " +
             Hex(e.accessAddress);
  }
  // A full stop is added only when the text does not already end with one, and an empty message
  // stays empty.
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

std::string UserIdText() { return platform::LoginName().substr(0, 256); }
std::string UserNameText() { return platform::UserFullName(); }
std::string CompanyText() { return {}; }

std::string PrivilegesText(const std::vector<platform::Capability> &capabilities) {
  std::string text;
  for (const auto &c : capabilities) {
    std::string name = c.name;
    // Names are padded with blanks to 31 characters so the ON/OFF column lines up; longer names
    // are kept whole and push it right. Every line ends in CR LF, the last one included.
    if (name.size() < 31) name.append(31 - name.size(), ' ');
    text += name + (c.enabled ? " - ON" : " - OFF") + "\r\n";
  }
  return text;
}
std::string PrivilegesText() { return PrivilegesText(platform::ProcessCapabilities()); }

std::string FormClassText() {
  // Each of these two collectors reads the foreground window on its own. CollectSystemValues reads
  // it once for both items.
  const auto w = platform::ReadForegroundWindow();
  return w ? w->className.substr(0, 256) : std::string();
}
std::string FormTextText() {
  const auto w = platform::ReadForegroundWindow();
  return w ? WindowTextOf(w->title) : std::string();
}

std::string ComputerNameText() { return ComputerName(); }

std::string TotalMemoryText() {
  // Empty when the memory status cannot be read.
  const auto m = platform::ReadMemoryStatus();
  return m ? Megabytes(m->totalBytes) : std::string();
}
std::string FreeMemoryText() {
  const auto m = platform::ReadMemoryStatus();
  return m ? Megabytes(m->availableBytes) : std::string();
}

std::string FormatGigabytes(std::uint64_t bytes) {
  // Rounded to two decimals in GiB. 1610612736 bytes is 1.5, printed "1.50" and trimmed to "1.5".
  // Exactly 2 GiB prints "2.00", then trims to "2." and then "2". Zero bytes ends as "0".
  const double gb = std::round(static_cast<double>(bytes) / 1073741824.0 * 100.0) / 100.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", gb);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  // The separator of the environment's numeric locale.
  std::string radix = ".";
  // The separator comes from the environment's LC_NUMERIC setting through a temporary locale
  // object, so the process locale is left unchanged. When that locale cannot be made, the point
  // stays.
  if (locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
    if (const char *r = ::nl_langinfo_l(RADIXCHAR, loc); r && *r) radix = r;
    ::freelocale(loc);
  }
  // The printed number holds at most one '.', so a single replace is enough.
  if (const auto dot = out.find('.'); dot != std::string::npos) out.replace(dot, 1, radix);
  return out;
}

std::string TotalDiskText(const std::string &exePath) {
  // exePath chooses the file system whose space is read. The result is empty when that read fails.
  const auto d = platform::ReadDiskSpace(exePath);
  return d ? FormatGigabytes(d->totalBytes) + " Gb" : std::string();
}
std::string FreeDiskText(const std::string &exePath) {
  const auto d = platform::ReadDiskSpace(exePath);
  return d ? FormatGigabytes(d->availableBytes) + " Gb" : std::string();
}

std::optional<double> SystemUpTimeDays() {
  const auto s = platform::SystemUpTimeSeconds();
  if (!s) return std::nullopt;
  // Converts seconds to days: 129600 s gives 1.5.
  return *s / 86400.0;
}

std::string ProcessorText() {
  const platform::ProcessorFacts p = platform::ReadProcessorFacts();
  // The model name wins when it has any text. Otherwise the vendor and the family/model/stepping
  // line are joined: vendor "V" with family 6, model 2, stepping 1 gives "V - Family 6 Model 2
  // Stepping 1". When nothing is known the result is "Unknown processor".
  if (!Trim(p.modelName).empty()) return Trim(p.modelName);
  std::string identifier;
  if (!p.family.empty())
    identifier = "Family " + p.family + " Model " + p.model + " Stepping " + p.stepping;
  std::string text = p.vendorId;
  if (!identifier.empty()) text += (text.empty() ? "" : " - ") + identifier;
  return text.empty() ? "Unknown processor" : text;
}

std::string DisplayModeText() {
  const auto m = platform::ReadDisplayMode();
  if (!m) return {};
  char text[64];
  // A 1920 by 1080 mode at depth 24 gives "1920 x 1080, 24 bit".
  std::snprintf(text, sizeof text, "%d x %d, %d bit", m->width, m->height, m->depth);
  return text;
}
std::string DisplayDpiText() {
  const auto m = platform::ReadDisplayMode();
  // A DPI of 0 or below means unknown and gives an empty text.
  return m && m->dpi > 0 ? std::to_string(m->dpi) : std::string();
}

std::string VideoCardText() {
  const auto v = platform::ReadVideoAdapter();
  if (!v) return {};
  std::string text = v->name;
  const std::string driver = Trim(v->driver + " " + v->driverVersion);
  // The bracket part appears when a driver name, driver version or memory size is known. Memory is
  // shown in whole MiB, truncated: name N, driver "d 1.0" and 268435456 bytes give "N (driver d
  // 1.0 - RAM 256 MB)".
  if (!driver.empty() || v->memoryBytes) {
    text += " (driver " + driver;
    if (v->memoryBytes) text += " - RAM " + std::to_string(v->memoryBytes / 1048576) + " MB";
    text += ")";
  }
  return text;
}

std::string PrinterText() {
  const auto p = platform::ReadDefaultPrinter();
  // Empty when there is no default printer or its driver is unknown.
  if (!p || p->driver.empty()) return {};
  return p->driver + " (driver " + p->driverVersion + ")";
}

std::string OsTypeText() {
  const platform::OsFacts os = platform::ReadOsFacts();
  // Uses the distribution's pretty name when there is one, else the kernel's system name.
  return os.prettyName.empty() ? os.sysName : os.prettyName;
}
std::string BuildText() { return platform::ReadOsFacts().kernelRelease; }
std::string UpdateText() { return Trim(platform::ReadOsFacts().kernelVersion); }
std::string LanguageText() { return platform::ReadLocaleFacts().language; }
std::string CharsetText() { return platform::ReadLocaleFacts().codeset; }

TNetworkTexts NetworkTexts(const std::vector<platform::NetworkAdapter> &adapters,
                           const std::vector<std::string> &dnsServers) {
  TNetworkTexts t;
  const auto append = [](std::string &list, const std::string &value) { list += value + " - "; };
  // Each adapter appends one padded value plus " - " to each list. The DNS lines repeat the
  // system's servers for every adapter and stay empty when there are no servers at all.
  for (const auto &a : adapters) {
    append(t.IpAddress, PadAddress(a.address));
    append(t.Submask, PadAddress(a.mask));
    append(t.Gateway, PadAddress(a.gateway));
    if (!dnsServers.empty()) {
      append(t.Dns1, PadAddress(dnsServers[0]));
      // With a single server, DNS 2 gets the all-zero address so that both lines keep one value
      // per adapter.
      append(t.Dns2, dnsServers.size() > 1 ? PadAddress(dnsServers[1]) : "000.000.000.000");
    }
    // Each entry is 18 characters, the width of a padded address with its separator, so the DHCP
    // line aligns with the address lines.
    t.Dhcp += a.dynamic ? "ON              - " : "OFF             - ";
  }
  // Only the last " - " is cut, so an empty adapter list leaves all six texts empty.
  for (std::string *list : {&t.IpAddress, &t.Submask, &t.Gateway, &t.Dns1, &t.Dns2, &t.Dhcp})
    if (list->size() >= 3 && list->compare(list->size() - 3, 3, " - ") == 0)
      list->resize(list->size() - 3);
  return t;
}

TNetworkTexts CollectNetworkTexts() {
  return NetworkTexts(platform::ReadNetworkAdapters(), platform::ReadDnsServers());
}

std::map<std::string, std::string> CollectSystemValues(const std::string &exePath) {
  // Every item is read afresh on each call. The two window items are absent from the map when no
  // foreground window can be read.
  std::map<std::string, std::string> v;
  v["User|ID"] = UserIdText();
  v["User|Name"] = UserNameText();
  v["User|Company"] = CompanyText();
  v["User|Privileges"] = PrivilegesText();
  // One connection's worth of facts for both window items.
  if (const auto w = platform::ReadForegroundWindow()) {
    v["Active Controls|Form Class"] = w->className.substr(0, 256);
    v["Active Controls|Form Text"] = WindowTextOf(w->title);
  }
  v["Computer|Name"] = ComputerNameText();
  v["Computer|Total Memory"] = TotalMemoryText();
  v["Computer|Free Memory"] = FreeMemoryText();
  v["Computer|Total Disk"] = TotalDiskText(exePath);
  v["Computer|Free Disk"] = FreeDiskText(exePath);
  v["Computer|Processor"] = ProcessorText();
  v["Computer|Display Mode"] = DisplayModeText();
  v["Computer|Display DPI"] = DisplayDpiText();
  v["Computer|Video Card"] = VideoCardText();
  v["Computer|Printer"] = PrinterText();
  v["Operating System|Type"] = OsTypeText();
  v["Operating System|Build #"] = BuildText();
  v["Operating System|Update"] = UpdateText();
  v["Operating System|Language"] = LanguageText();
  v["Operating System|Charset"] = CharsetText();
  // The network facts are read once and split over the six Network items.
  const TNetworkTexts n = CollectNetworkTexts();
  v["Network|IP Address"] = n.IpAddress;
  v["Network|Submask"] = n.Submask;
  v["Network|Gateway"] = n.Gateway;
  v["Network|DNS 1"] = n.Dns1;
  v["Network|DNS 2"] = n.Dns2;
  v["Network|DHCP"] = n.Dhcp;
  return v;
}
