/*
 * Builds an IPv4 view of each network adapter from three sources. DumpAddresses asks the kernel
 * over a netlink socket for every IPv4 address. ReadNetworkAdapters keeps the first address per
 * interface index, drops interfaces that getifaddrs marks as loopback, turns the prefix length
 * into a dotted mask and looks up the interface's default gateway in the route table.
 * ReadDnsServers reads the name servers separately from resolv.conf.
 */
#include "platform/NetworkAdapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

namespace {

// Expects the address in network byte order, as netlink and the route table give it.
std::string Dotted(std::uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{networkOrder};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::string MaskOf(unsigned prefix) {
  const std::uint32_t host = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
  return Dotted(htonl(host));
}

std::set<std::string> LoopbackNames() {
  std::set<std::string> names;
  struct ifaddrs *list = nullptr;
  // When getifaddrs fails the set is empty, and no adapter is left out as loopback.
  if (::getifaddrs(&list) != 0) return names;
  for (auto *a = list; a; a = a->ifa_next)
    if (a->ifa_flags & IFF_LOOPBACK) names.insert(a->ifa_name);
  ::freeifaddrs(list);
  return names;
}

// address is in network byte order. flags starts as the message's 8-bit ifa_flags and is replaced
// by the 32-bit IFA_FLAGS attribute when that attribute is present.
struct KernelAddress {
  int index;
  std::uint32_t address;
  unsigned prefix;
  std::uint32_t flags;
};

// The IPv4 addresses of every interface, as an RTM_GETADDR dump lists them.
std::vector<KernelAddress> DumpAddresses() {
  std::vector<KernelAddress> out;
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return out;
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  // NLM_F_DUMP asks for every address rather than one, and ifa_family limits the dump to IPv4.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifa_family = AF_INET;
  sockaddr_nl kernel{};
  // A zeroed nl_pid addresses the kernel.
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel),
               sizeof kernel) < 0) {
    ::close(fd);
    return out;
  }
  alignas(nlmsghdr) char buf[32768];
  // A dump may span several reads. It ends at NLMSG_DONE or NLMSG_ERROR, and a failed or empty
  // read ends it early with whatever was collected so far.
  for (bool done = false; !done;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto *h = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (h->nlmsg_type != RTM_NEWADDR) continue;
      const auto *msg = static_cast<const ifaddrmsg *>(NLMSG_DATA(h));
      if (msg->ifa_family != AF_INET) continue;
      KernelAddress a{static_cast<int>(msg->ifa_index), 0, msg->ifa_prefixlen, msg->ifa_flags};
      bool haveLocal = false, haveAddress = false;
      std::uint32_t local = 0, address = 0;
      // IFA_PAYLOAD bounds the attributes that follow the ifaddrmsg to this message.
      int attrLeft = static_cast<int>(IFA_PAYLOAD(h));
      for (auto *rta = IFA_RTA(msg); RTA_OK(rta, attrLeft); rta = RTA_NEXT(rta, attrLeft)) {
        if (rta->rta_type == IFA_LOCAL) std::memcpy(&local, RTA_DATA(rta), 4), haveLocal = true;
        if (rta->rta_type == IFA_ADDRESS)
          std::memcpy(&address, RTA_DATA(rta), 4), haveAddress = true;
        if (rta->rta_type == IFA_FLAGS) std::memcpy(&a.flags, RTA_DATA(rta), 4);
      }
      // Messages that carry neither address are skipped.
      if (!haveLocal && !haveAddress) continue;
      // On point-to-point links IFA_ADDRESS is the peer; IFA_LOCAL is ours.
      a.address = haveLocal ? local : address;
      out.push_back(a);
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

std::string DefaultGateway(const std::string &routeTable, const std::string &interface) {
  std::ifstream in(routeTable);
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string iface;
    std::uint32_t destination = 0, gateway = 0, mask = 0;
    unsigned flags = 0, refcnt, use, metric;
    if (!(f >> iface >> std::hex >> destination >> gateway >> flags >> std::dec >> refcnt >> use >>
          metric >> std::hex >> mask))
      continue;
    // RTF_UP | RTF_GATEWAY on the default destination. The table holds addresses in network order.
    if (iface == interface && destination == 0 && mask == 0 && (flags & 0x3) == 0x3)
      return Dotted(gateway);
  }
  // No matching line, or a file that cannot be read, gives an empty string.
  return {};
}

std::vector<NetworkAdapter> ReadNetworkAdapters(const std::string &routeTable) {
  std::vector<NetworkAdapter> adapters;
  const std::set<std::string> loopback = LoopbackNames();
  std::set<int> seen;
  for (const KernelAddress &a : DumpAddresses()) {
    if (!seen.insert(a.index).second) continue;  // the first address of each adapter
    char name[IF_NAMESIZE] = {};
    // An interface that vanished after the dump has no name and is skipped, as are loopback
    // interfaces.
    if (!::if_indextoname(static_cast<unsigned>(a.index), name) || loopback.count(name)) continue;
    NetworkAdapter adapter;
    adapter.name = name;
    adapter.address = Dotted(a.address);
    adapter.mask = MaskOf(a.prefix);
    // The route table is read again for each adapter.
    adapter.gateway = DefaultGateway(routeTable, name);
    // IFA_F_PERMANENT marks a configured address. Without it the address has a lifetime, and the
    // adapter is reported as dynamic.
    adapter.dynamic = !(a.flags & IFA_F_PERMANENT);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::vector<std::string> ReadDnsServers(const std::string &resolvConf) {
  std::vector<std::string> servers;
  std::ifstream in(resolvConf);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string key, value;
    // Only "nameserver" lines with a second word count; comment lines and other keys fail this
    // test.
    if (!(f >> key >> value) || key != "nameserver") continue;
    in_addr a;
    // inet_pton accepts only IPv4 literals here, so IPv6 servers are left out.
    if (::inet_pton(AF_INET, value.c_str(), &a) == 1) servers.push_back(value);
  }
  return servers;
}

}  // namespace platform
