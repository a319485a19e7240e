#include "crash/delivery/MailExchanger.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "crash/delivery/ESockets.h"

namespace {

// Only numeric addresses: a name server given by name would need a name server to be found.
bool IsIPv4(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos &&
         platform::ClientSocket::Resolve(text).has_value();
}

// A name of the reply starting at offset, label by label; empty when it runs past the data.
std::string DecodeName(const std::string &data, std::size_t offset, int depth = 0) {
  std::string name;
  while (offset < data.size() && depth < 16) {
    const auto length = static_cast<unsigned char>(data[offset]);
    if (length == 0) return name;
    if (length >= 192) {
      if (offset + 1 >= data.size()) return {};
      const std::size_t target = (static_cast<std::size_t>(length & 63) << 8) | static_cast<unsigned char>(data[offset + 1]);
      const std::string rest = DecodeName(data, target, depth + 1);
      if (rest.empty()) return {};
      return name.empty() ? rest : name + "." + rest;
    }
    if (offset + 1 + length > data.size()) return {};
    if (!name.empty()) name += '.';
    name.append(data, offset + 1, length);
    offset += 1 + length;
  }
  return {};
}

// The offset after the name starting at offset.
std::size_t SkipName(const std::string &data, std::size_t offset) {
  while (offset < data.size()) {
    const auto length = static_cast<unsigned char>(data[offset]);
    if (length == 0) return offset + 1;
    if (length >= 192) return offset + 2;
    offset += 1 + length;
  }
  return data.size() + 1;
}

}  // namespace

std::vector<DnsServer> ParseDnsServers(const std::string &text) {
  std::vector<DnsServer> servers;
  std::string spaced = text;
  for (char &c : spaced)
    if (c == ',' || c == ';') c = ' ';
  std::istringstream in(spaced);
  std::string entry;
  while (in >> entry) {
    DnsServer server;
    const auto colon = entry.find(':');
    server.Address = entry.substr(0, colon);
    if (colon != std::string::npos) {
      const long port = std::strtol(entry.c_str() + colon + 1, nullptr, 10);
      if (port <= 0 || port > 65535) continue;
      server.Port = static_cast<std::uint16_t>(port);
    }
    if (IsIPv4(server.Address)) servers.push_back(server);
  }
  return servers;
}

MailExchangerSettings MailExchangerSettingsFromEnvironment() {
  MailExchangerSettings settings;
  if (const char *servers = std::getenv("ZERIRU_DNS_SERVERS")) settings.Servers = ParseDnsServers(servers);
  if (const char *last = std::getenv("ZERIRU_DNS_LAST_RESORT")) {
    const auto parsed = ParseDnsServers(last);
    settings.LastResort = parsed.empty() ? std::nullopt : std::optional<DnsServer>(parsed.front());
  }
  return settings;
}

std::vector<DnsServer> ResolvConfServers(const std::string &path) {
  std::vector<DnsServer> servers;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    if (!(words >> keyword >> address) || keyword != "nameserver") continue;
    if (address != "0.0.0.0" && IsIPv4(address)) servers.push_back({address, 53});
  }
  return servers;
}

std::string MxQuery(const std::string &domain) {
  std::string query("\x41\x41\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  std::size_t start = 0;
  while (start <= domain.size()) {
    std::size_t dot = domain.find('.', start);
    if (dot == std::string::npos) dot = domain.size();
    const std::string label = domain.substr(start, std::min<std::size_t>(dot - start, 63));
    if (!label.empty()) {
      query += static_cast<char>(label.size());
      query += label;
    }
    start = dot + 1;
  }
  query.append("\x00\x00\x0F\x00\x01", 5);
  return query;
}

std::optional<std::string> MxAnswerHost(const std::string &reply) {
  // A reply to our query (its identifier, the answer bit) that holds an answer.
  if (reply.size() < 12 || reply[0] != 0x41 || reply[1] != 0x41 || (reply[2] & 0x80) == 0) return std::nullopt;
  const int answers = (static_cast<unsigned char>(reply[6]) << 8) | static_cast<unsigned char>(reply[7]);
  if (answers == 0) return std::nullopt;
  std::size_t offset = SkipName(reply, 12) + 4;  // the question's name, type and class
  offset += 2 + 2 + 2 + 4;                       // the answer's name (a pointer), type, class, time to live
  if (offset + 2 > reply.size()) return std::nullopt;
  offset += 2;       // data length
  offset += 2;       // preference, not weighed: the first answer is taken
  if (offset >= reply.size()) return std::nullopt;
  std::string host = DecodeName(reply, offset);
  if (host.empty()) return std::nullopt;
  return host;
}

std::string FindMailExchanger(const std::string &address, int timeoutMs, const MailExchangerSettings &settings) {
  const auto at = address.find('@');
  const std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
  std::vector<DnsServer> servers = settings.Servers.empty() ? ResolvConfServers(settings.ResolvConf) : settings.Servers;
  if (settings.LastResort) servers.push_back(*settings.LastResort);
  const int wait = (timeoutMs + 150) / 3;
  const std::string query = MxQuery(domain);
  for (const DnsServer &server : servers) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      try {
        TZeriruClientSocket socket(server.Address, wait + attempt * 100, false, server.Port);
        socket.Connect();
        if (socket.SendText(query) != query.size()) continue;
        std::string reply;
        // A datagram comes whole: no need to wait for a quiet second after it.
        if (!socket.ReadReply(reply)) continue;
        if (auto host = MxAnswerHost(reply)) return *host;
        break;  // this server answered without an exchange: the next one is asked
      } catch (const RIdevovIzodidErevo &) {
        // A server out of reach: the next attempt, then the next server.
      }
    }
  }
  throw RIdevovIzodidErevo("Cannot resolve the \"" + domain + "\" MX record.");
}
