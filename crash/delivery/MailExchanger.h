#pragma once
// The mail server of a recipient's domain, found by a DNS query of our own for its MX record: the name
// servers of this machine (/etc/resolv.conf), then a last-resort server. Every server and port can be
// set, so that nothing need reach an outside address.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DnsServer {
  std::string Address;  // dotted IPv4
  std::uint16_t Port = 53;
};

struct MailExchangerSettings {
  // Empty: the name servers of ResolvConf.
  std::vector<DnsServer> Servers;
  std::string ResolvConf = "/etc/resolv.conf";
  // None: no last resort.
  std::optional<DnsServer> LastResort = DnsServer{"9.9.9.9", 53};
};

// "host[:port]" entries separated by "," or blanks; entries that are not IPv4 addresses are skipped.
std::vector<DnsServer> ParseDnsServers(const std::string &text);
// The defaults, changed by ZERIRU_DNS_SERVERS (the servers, in place of resolv.conf) and
// ZERIRU_DNS_LAST_RESORT (the last resort; empty: none).
MailExchangerSettings MailExchangerSettingsFromEnvironment();
// The IPv4 name servers of a resolv.conf, "0.0.0.0" skipped.
std::vector<DnsServer> ResolvConfServers(const std::string &path);

// The query for the MX record of domain (identifier 0x4141, recursion desired).
std::string MxQuery(const std::string &domain);
// The exchange name of the first answer of a reply to MxQuery; none when it has none.
std::optional<std::string> MxAnswerHost(const std::string &reply);

// The host name of the MX of the address's domain (the text after its first "@"); raises
// RIdevovIzodidErevo "Cannot resolve the \"%s\" MX record." when no server answered.
std::string FindMailExchanger(const std::string &address, int timeoutMs, const MailExchangerSettings &settings);
