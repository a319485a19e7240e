/*
 * Reads who the process runs as from the account database, and which capabilities it holds from a
 * proc status file. LoginName and UserFullName each fetch the effective user's passwd entry
 * through Account into a buffer they own, because the entry's strings point into that buffer.
 * ProcessCapabilities parses the CapPrm and CapEff hex masks and turns each permitted bit into a
 * named entry, flagged by the matching effective bit.
 */
#include "platform/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Fills pw for the effective uid. It returns true only when the lookup succeeded and found an
// entry, since getpwuid_r returns 0 with a null result when there is none. pw's strings live in
// buf, so buf must outlive every use of pw.
bool Account(struct passwd &pw, std::vector<char> &buf) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit, hence the 16384-byte fallback.
  buf.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd *result = nullptr;
  return ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result;
}

// Capability numbers of <linux/capability.h>.
const char *const kCapabilityNames[] = {"CAP_CHOWN",
                                        "CAP_DAC_OVERRIDE",
                                        "CAP_DAC_READ_SEARCH",
                                        "CAP_FOWNER",
                                        "CAP_FSETID",
                                        "CAP_KILL",
                                        "CAP_SETGID",
                                        "CAP_SETUID",
                                        "CAP_SETPCAP",
                                        "CAP_LINUX_IMMUTABLE",
                                        "CAP_NET_BIND_SERVICE",
                                        "CAP_NET_BROADCAST",
                                        "CAP_NET_ADMIN",
                                        "CAP_NET_RAW",
                                        "CAP_IPC_LOCK",
                                        "CAP_IPC_OWNER",
                                        "CAP_SYS_MODULE",
                                        "CAP_SYS_RAWIO",
                                        "CAP_SYS_CHROOT",
                                        "CAP_SYS_PTRACE",
                                        "CAP_SYS_PACCT",
                                        "CAP_SYS_ADMIN",
                                        "CAP_SYS_BOOT",
                                        "CAP_SYS_NICE",
                                        "CAP_SYS_RESOURCE",
                                        "CAP_SYS_TIME",
                                        "CAP_SYS_TTY_CONFIG",
                                        "CAP_MKNOD",
                                        "CAP_LEASE",
                                        "CAP_AUDIT_WRITE",
                                        "CAP_AUDIT_CONTROL",
                                        "CAP_SETFCAP",
                                        "CAP_MAC_OVERRIDE",
                                        "CAP_MAC_ADMIN",
                                        "CAP_SYSLOG",
                                        "CAP_WAKE_ALARM",
                                        "CAP_BLOCK_SUSPEND",
                                        "CAP_AUDIT_READ",
                                        "CAP_PERFMON",
                                        "CAP_BPF",
                                        "CAP_CHECKPOINT_RESTORE"};

}  // namespace

std::string LoginName() {
  struct passwd pw;
  std::vector<char> buf;
  // A null pw_name gives an empty string instead of building a std::string from a null pointer.
  return Account(pw, buf) && pw.pw_name ? pw.pw_name : "";
}

std::string UserFullName() {
  struct passwd pw;
  std::vector<char> buf;
  if (!Account(pw, buf) || !pw.pw_gecos) return {};
  const std::string gecos = pw.pw_gecos;
  // The name is the GECOS text before the first comma: "Full Name,Room 1," gives "Full Name". With
  // no comma, find returns npos and the whole field is kept.
  return gecos.substr(0, gecos.find(','));
}

// A missing or unreadable file, or one without a CapPrm line, yields an empty list. A missing
// CapEff line leaves every entry disabled.
std::vector<Capability> ProcessCapabilities(const std::string &status) {
  std::ifstream in(status);
  std::string line;
  std::uint64_t permitted = 0, effective = 0;
  bool havePermitted = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t value;
    // Each line is read as a key followed by a hex number. Lines whose second field does not parse
    // are skipped, and of the rest only the CapPrm and CapEff keys are kept.
    if (!(fields >> key >> std::hex >> value)) continue;
    if (key == "CapPrm:") permitted = value, havePermitted = true;
    if (key == "CapEff:") effective = value;
  }
  std::vector<Capability> caps;
  if (!havePermitted) return caps;
  // named is the table's length, 41; capability numbers at or above it get a numeric name.
  constexpr std::size_t named = sizeof kCapabilityNames / sizeof *kCapabilityNames;
  // Bit n is capability number n. Permitted 0x3 with effective 0x1 gives CAP_CHOWN enabled and
  // CAP_DAC_OVERRIDE disabled. A set bit 41 is written "CAP_41".
  for (unsigned n = 0; n < 64; ++n) {
    if (!(permitted >> n & 1)) continue;
    caps.push_back(
        {n < named ? kCapabilityNames[n] : "CAP_" + std::to_string(n), (effective >> n & 1) != 0});
  }
  return caps;
}

}  // namespace platform
