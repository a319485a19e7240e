/*
 * Describes the first DRM card found under a sysfs tree. It picks the lowest-numbered cardN, reads
 * its PCI vendor and device ids, and looks the pair up in pci.ids files. It then reads the bound
 * driver's name, that module's version and, where present, the VRAM size. Every value comes from
 * small sysfs text files read by FirstLine, so a missing file leaves that field empty or zero.
 */
#include "platform/VideoAdapter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace platform {

namespace {

// Reads only the first line and strips trailing newlines and spaces; a missing file gives an empty
// string.
std::string FirstLine(const std::filesystem::path &file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

// "0x8086" -> "8086"
std::string Hex4(std::string id) {
  if (id.rfind("0x", 0) == 0) id.erase(0, 2);
  return id;
}

// The device's name in a pci.ids file: a vendor line "8086  Intel Corporation", then its devices
// indented by one tab.
std::string PciName(const std::string &pciIds, const std::string &vendor,
                    const std::string &device) {
  std::ifstream in(pciIds);
  std::string line;
  bool inVendor = false;
  // A vendor line starts in column 0 and its devices follow it, so reading stops at the first
  // unindented line after the matching vendor. Lines indented by two tabs are skipped.
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '\t') {
      if (inVendor) break;
      inVendor = line.rfind(vendor + "  ", 0) == 0;
    } else if (inVendor && line.size() > 1 && line[1] != '\t' &&
               line.rfind("\t" + device + "  ", 0) == 0) {
      // The matched prefix is a tab, the id and two spaces: for a four-character device id that is
      // 7 characters, device.size() + 3.
      return line.substr(device.size() + 3);
    }
  }
  return {};
}

}  // namespace

std::optional<VideoAdapter> ReadVideoAdapter(const std::string &sysfs, const std::string &pciIds) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> cards;
  // With ec, a missing directory gives an empty range instead of an exception, so no card ends in
  // nullopt.
  for (const auto &e : fs::directory_iterator(sysfs + "/class/drm", ec)) {
    const std::string name = e.path().filename().string();
    // "card0" is a device; "card0-HDMI-A-1" one of its connectors.
    if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) cards.push_back(name);
  }
  if (cards.empty()) return std::nullopt;
  // Shorter names sort first, then lexically, so card2 precedes card10 and card0 is taken when
  // present.
  std::sort(cards.begin(), cards.end(), [](const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  const fs::path device = fs::path(sysfs) / "class/drm" / cards.front() / "device";
  VideoAdapter adapter;
  const std::string vendor = Hex4(FirstLine(device / "vendor")),
                    id = Hex4(FirstLine(device / "device"));
  std::vector<std::string> databases = {pciIds};
  // Each database is tried in turn; the loop goes on, but it fills the name only while it is still
  // empty.
  if (pciIds.empty()) databases = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
  for (const auto &db : databases)
    if (adapter.name.empty() && !vendor.empty()) adapter.name = PciName(db, vendor, id);
  // This fallback applies when no database names the pair. With no vendor id, the name stays
  // empty.
  if (adapter.name.empty() && !vendor.empty()) adapter.name = "[" + vendor + ":" + id + "]";
  // device/driver is a symlink to the driver's directory, whose last component is the driver name.
  // On error the driver stays empty and no version is read.
  const fs::path driver = fs::read_symlink(device / "driver", ec);
  if (!ec) adapter.driver = driver.filename().string();
  if (!adapter.driver.empty())
    adapter.driverVersion = FirstLine(fs::path(sysfs) / "module" / adapter.driver / "version");
  const std::string vram = FirstLine(device / "mem_info_vram_total");
  // Only an all-digit value is converted; a missing file or any other text leaves 0.
  if (!vram.empty() && vram.find_first_not_of("0123456789") == std::string::npos)
    adapter.memoryBytes = std::stoull(vram);
  return adapter;
}

}  // namespace platform
