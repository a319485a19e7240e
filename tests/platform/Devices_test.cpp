// The display adapter and the default printer, read from fixture trees laid out as sysfs and CUPS
// lay them out, and from this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ShellOutput.h"
#include "platform/DefaultPrinter.h"
#include "platform/VideoAdapter.h"

namespace fs = std::filesystem;
using platform_test::Shell;

namespace {

// Each tree sits in the temp directory under a name with the process id and the given name;
// leftovers are removed on construction and the whole tree on destruction.
class FixtureTree {
 public:
  explicit FixtureTree(const std::string &name)
      : root_(fs::temp_directory_path() / ("devices_" + std::to_string(::getpid()) + "_" + name)) {
    fs::remove_all(root_);
  }
  ~FixtureTree() { fs::remove_all(root_); }
  std::string Write(const std::string &path, const std::string &text) {
    fs::create_directories((root_ / path).parent_path());
    // The stream is a temporary, so the file is closed with its text written before the path is
    // returned.
    std::ofstream(root_ / path) << text;
    return (root_ / path).string();
  }
  // A relative target is resolved from the link's own directory, which the "../.." device links
  // rely on.
  void Link(const std::string &path, const std::string &target) {
    fs::create_directories((root_ / path).parent_path());
    fs::create_directory_symlink(target, root_ / path);
  }
  std::string Path(const std::string &path = {}) const { return (root_ / path).string(); }

 private:
  fs::path root_;
};

// card0 is read although card1 was linked first, so creation order does not decide which card
// counts.
TEST(VideoAdapter, FirstCardOfTheDrmClass) {
  FixtureTree sys("video");
  sys.Write("devices/pci0000:00/0000:00:02.0/vendor", "0x8086\n");
  sys.Write("devices/pci0000:00/0000:00:02.0/device", "0x3e92\n");
  sys.Write("devices/pci0000:00/0000:00:03.0/vendor", "0x1002\n");
  sys.Write("devices/pci0000:00/0000:00:03.0/device", "0x67df\n");
  sys.Write("devices/pci0000:00/0000:00:03.0/mem_info_vram_total", "8589934592\n");
  sys.Link("bus/pci/drivers/i915", "../../../module/i915");
  fs::create_directories(sys.Path("module/i915"));
  fs::create_directories(sys.Path("module/amdgpu"));
  sys.Write("module/amdgpu/version", "5.18.2\n");
  sys.Link("devices/pci0000:00/0000:00:02.0/driver", sys.Path("bus/pci/drivers/i915"));
  sys.Link("devices/pci0000:00/0000:00:03.0/driver", sys.Path("module/amdgpu"));
  sys.Link("class/drm/card1", sys.Path("devices/pci0000:00/0000:00:03.0/drm/card1"));
  sys.Link("class/drm/card0", sys.Path("devices/pci0000:00/0000:00:02.0/drm/card0"));
  sys.Link("class/drm/card0-HDMI-A-1",
           sys.Path("devices/pci0000:00/0000:00:02.0/drm/card0/card0-HDMI-A-1"));
  sys.Link("devices/pci0000:00/0000:00:02.0/drm/card0/device", "../..");
  sys.Link("devices/pci0000:00/0000:00:03.0/drm/card1/device", "../..");
  // Device lines sit under their vendor with one tab, a subsystem line with two; 3e91 makes sure
  // the exact id is matched.
  const std::string ids = sys.Write(
      "pci.ids",
      "# comment\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
      "\t67df  Ellesmere [Radeon RX 470/480/570/580]\n"
      "8086  Intel Corporation\n\t3e91  Other\n\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
      "\t\t1028 0869  subsystem line\n");
  auto v = platform::ReadVideoAdapter(sys.Path(), ids);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->name, "CoffeeLake-S GT2 [UHD Graphics 630]");
  EXPECT_EQ(v->driver, "i915");
  // The i915 module has no version file and 02.0 has no mem_info_vram_total, so both stay empty or
  // zero.
  EXPECT_EQ(v->driverVersion, "");
  EXPECT_EQ(v->memoryBytes, 0u);
  // Without a name database the ids stand for the name.
  v = platform::ReadVideoAdapter(sys.Path(), sys.Path("missing.ids"));
  // Vendor and device ids, without 0x and the newline, in brackets.
  EXPECT_EQ(v->name, "[8086:3e92]");
  // The second card, with its version and memory, when it is the only one.
  fs::remove(sys.Path("class/drm/card0"));
  v = platform::ReadVideoAdapter(sys.Path(), ids);
  EXPECT_EQ(v->name, "Ellesmere [Radeon RX 470/480/570/580]");
  EXPECT_EQ(v->driver, "amdgpu");
  EXPECT_EQ(v->driverVersion, "5.18.2");
  EXPECT_EQ(v->memoryBytes, 8589934592u);
}

TEST(VideoAdapter, ThisMachine) {
  // The grep keeps cardN entries only, leaving out connectors such as card0-HDMI-A-1.
  const bool hasCard = !Shell("ls /sys/class/drm 2>/dev/null | grep -E '^card[0-9]+$'").empty();
  EXPECT_EQ(platform::ReadVideoAdapter().has_value(), hasCard);
}

// LPDEST and PRINTER are saved and cleared so the machine's settings cannot choose the printer;
// TearDown restores them and clears LPDEST, which the cases set.
class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *v : {"LPDEST", "PRINTER"}) {
      if (const char *old = std::getenv(v)) saved_.emplace_back(v, old);
      ::unsetenv(v);
    }
  }
  void TearDown() override {
    for (const auto &[k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
    ::unsetenv("LPDEST");
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(PrinterTest, DefaultQueueAndItsDriver) {
  FixtureTree tree("printer");
  const std::string cups = tree.Path("cups"), home = tree.Path("home");
  fs::create_directories(cups);
  fs::create_directories(home);
  // An empty CUPS directory and home give no printer.
  EXPECT_FALSE(platform::ReadDefaultPrinter(cups, home).has_value());

  tree.Write("cups/printers.conf",
             "# written by cupsd\n<Printer Outra>\nInfo x\n</Printer>\n<DefaultPrinter "
             "Balcao>\nInfo y\n</DefaultPrinter>\n");
  tree.Write("cups/ppd/Balcao.ppd",
             "*PPD-Adobe: \"4.3\"\n*FileVersion: \"1.7\"\n*ModelName: \"Laser 1\"\n*NickName: "
             "\"Laser 1 Foomatic\"\n");
  tree.Write("cups/ppd/Escritorio.ppd", "*ModelName: \"Jato 2\"\n");
  struct Case {
    std::string lpoptions, homeLpoptions, lpdest;
    std::string name, driver, version;
  };
  // The server's default is the base, the system lpoptions Default replaces it, the home one
  // replaces that with its options after the slash cut off, and LPDEST wins over all, even a queue
  // without a PPD. The driver is the NickName, else ModelName; the version is FileVersion.
  const Case cases[] = {
      {"", "", "", "Balcao", "Laser 1 Foomatic", "1.7"},
      {"Default Escritorio\n", "", "", "Escritorio", "Jato 2", ""},
      {"Default Escritorio\n", "Dest Outra\nDefault Balcao/duplex sides=two\n", "", "Balcao",
       "Laser 1 Foomatic", "1.7"},
      {"Default Escritorio\n", "", "Rede", "Rede", "", ""},
  };
  for (const auto &c : cases) {
    // Both files are rewritten each case, an empty string leaving an empty file, so no earlier
    // default lingers.
    tree.Write("cups/lpoptions", c.lpoptions);
    tree.Write("home/.cups/lpoptions", c.homeLpoptions);
    if (c.lpdest.empty())
      ::unsetenv("LPDEST");
    else
      ::setenv("LPDEST", c.lpdest.c_str(), 1);
    const auto p = platform::ReadDefaultPrinter(cups, home);
    ASSERT_TRUE(p.has_value()) << c.name;
    EXPECT_EQ(p->name, c.name);
    EXPECT_EQ(p->driver, c.driver) << c.name;
    EXPECT_EQ(p->driverVersion, c.version) << c.name;
  }
}

}  // namespace
