#pragma once
// Network adapters with their IPv4 configuration: the kernel's addresses (netlink), its routing
// table
// (/proc/net/route) and the resolver's servers (resolv.conf).
#include <string>
#include <vector>

namespace platform {

struct NetworkAdapter {
  std::string name;      // "eth0"
  std::string address;   // the adapter's first IPv4 address, dotted
  std::string mask;      // its network mask, dotted
  std::string gateway;   // the default route's gateway through this adapter; empty when none
  bool dynamic = false;  // the address has a limited lifetime: it was leased (DHCP), not configured
};

// Adapters that have an IPv4 address, loopback left out, in interface order.
std::vector<NetworkAdapter> ReadNetworkAdapters(const std::string &routeTable = "/proc/net/route");

// The IPv4 name servers of a resolv.conf, in file order.
std::vector<std::string> ReadDnsServers(const std::string &resolvConf = "/etc/resolv.conf");

// The default gateway of each interface in a /proc/net/route table ("eth0" -> "192.0.2.1").
std::string DefaultGateway(const std::string &routeTable, const std::string &interface);

}  // namespace platform
