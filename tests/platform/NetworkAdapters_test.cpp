/*
 * Checks the network adapter readers against the ip tool and against fixture files. The live test
 * builds the expected list from ip's one-line-per-address output and compares it entry by entry,
 * so the reader must list adapters in ip's order. Fixture files test the default gateway lookup in
 * a route table and the DNS server list of a resolver configuration.
 */
#include "platform/NetworkAdapters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ShellOutput.h"

using platform_test::Shell;

namespace {

std::string Fixture(const std::string &name, const std::string &text) {
  const std::string path = std::filesystem::temp_directory_path() /
                           ("network_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(path) << text;
  return path;
}

std::string MaskOfPrefix(int prefix) {
  // Shifting a 32-bit value by 32 is undefined, so prefix 0 is handled on its own. Prefix 24 gives
  // 0xFFFFFF00, printed as 255.255.255.0.
  const std::uint32_t m = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
  return std::to_string(m >> 24) + "." + std::to_string(m >> 16 & 255) + "." +
         std::to_string(m >> 8 & 255) + "." + std::to_string(m & 255);
}

// Each adapter as `ip` lists it: its first IPv4 address, prefix, "dynamic" mark, default gateway.
TEST(NetworkAdapters, MatchTheIpTool) {
  struct Expected {
    std::string name, address, mask, gateway;
    bool dynamic;
  };
  std::vector<Expected> expected;
  std::istringstream lines(Shell("ip -4 -o addr show"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string index, name, inet, cidr;
    // Each line holds the index, the name, the word inet and then address/prefix.
    f >> index >> name >> inet >> cidr;
    // The value 8 in the interface flags is IFF_LOOPBACK, and loopback adapters are left out of
    // the expected list.
    const bool loopback = Shell("echo $(( $(cat /sys/class/net/" + name + "/flags) & 8 ))") != "0";
    // An adapter with several IPv4 addresses is expected only with the first one ip lists.
    if (loopback ||
        std::any_of(expected.begin(), expected.end(), [&](auto &e) { return e.name == name; }))
      continue;
    const auto slash = cidr.find('/');
    const std::string gateway = Shell("ip -4 route show default dev " + name +
                                      " | sed -n 's/^default via \\([0-9.]*\\).*/\\1/p' | head -1");
    expected.push_back({name, cidr.substr(0, slash),
                        MaskOfPrefix(std::stoi(cidr.substr(slash + 1))), gateway,
                        line.find(" dynamic") != std::string::npos});
  }
  const auto adapters = platform::ReadNetworkAdapters();
  ASSERT_EQ(adapters.size(), expected.size());
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    EXPECT_EQ(adapters[i].name, expected[i].name);
    EXPECT_EQ(adapters[i].address, expected[i].address);
    EXPECT_EQ(adapters[i].mask, expected[i].mask);
    EXPECT_EQ(adapters[i].gateway, expected[i].gateway);
    EXPECT_EQ(adapters[i].dynamic, expected[i].dynamic);
  }
}

TEST(NetworkAdapters, DefaultGatewayOfARouteTable) {
  // Gateways are hexadecimal and read byte-reversed, so 010200C0 gives 192.0.2.1. The first eth0
  // row has a non-zero destination and is not the default route. The wlan0 row's flags, 0001, do
  // not mark a gateway route, so wlan0 gets no gateway.
  const std::string table = Fixture(
      "route",
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "wlan0\t00000000\t0101A8C0\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"  // not a gateway route
      "tun0\t00000000\t01000A0A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
  const std::pair<std::string, std::string> cases[] = {
      {"eth0", "192.0.2.1"}, {"wlan0", ""}, {"tun0", "10.10.0.1"}, {"none0", ""}};
  for (const auto &[iface, gateway] : cases)
    EXPECT_EQ(platform::DefaultGateway(table, iface), gateway) << iface;
}

TEST(NetworkAdapters, DnsServersOfResolvConf) {
  const std::string conf =
      Fixture("resolv",
              "# comment\nsearch example.org\nnameserver 10.0.0.1\nnameserver ::1\n"
              "nameserver   192.168.1.254 \noptions ndots:1\nnameserver bogus\n");
  EXPECT_EQ(platform::ReadDnsServers(conf),
            (std::vector<std::string>{"10.0.0.1", "192.168.1.254"}));
  EXPECT_TRUE(platform::ReadDnsServers("/nonexistent").empty());
  // This machine's.
  std::vector<std::string> expected;
  std::istringstream lines(
      Shell("awk '$1 == \"nameserver\" && $2 ~ /^[0-9.]+$/ {print $2}' /etc/resolv.conf"));
  for (std::string s; std::getline(lines, s);) expected.push_back(s);
  EXPECT_EQ(platform::ReadDnsServers(), expected);
}

}  // namespace
