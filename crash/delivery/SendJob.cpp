/*
 * Turns a SendJob into a line-based record and back, and runs one attempt of its channel. Fields
 * names every scalar member once. WriteSendJob and ReadSendJob both walk that table, and they
 * handle the repeated entries (DNS servers, attached files, web fields) by hand around it. Values
 * pass through EscapeField and UnescapeField, so a tab or line end inside a value cannot split the
 * record. RunSendJob chooses SMTP, the mail client with its mailto fallback, a tracker or an
 * upload from Channel and the mode numbers, and it shows the progress window only around the SMTP,
 * tracker and upload paths.
 */
#include "crash/delivery/SendJob.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "crash/delivery/MailClient.h"

// Doubling every backslash keeps the mapping reversible: a real line end becomes backslash plus n,
// while a literal backslash followed by n is written as three characters and reads back as the
// same two. A tab in "a<TAB>b" is written as a, backslash, t, b.
std::string EscapeField(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeField(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A trailing backslash has nothing to escape and is copied as it is. After any other backslash
    // the next character is taken, mapped for n, r and t and otherwise kept, so a doubled
    // backslash reads back as one.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

namespace {

void Put(std::ostream &out, const char *name, const std::string &value) {
  out << name << '\t' << EscapeField(value) << '\n';
}
// Numbers and flags go out in decimal without escaping, since WriteSendJob widens every non-string
// field to long long.
void Put(std::ostream &out, const char *name, long long value) { out << name << '\t' << value << '\n'; }

// Each field once, in one table, so that writing and reading cannot drift apart.
template <typename Visit>
void Fields(SendJob &job, Visit &&visit) {
  // The enum is visited through an int copy and stored back afterwards, so a reading visitor can
  // set Channel from the number it parses; for a writing visitor the round trip leaves it
  // unchanged.
  int channel = static_cast<int>(job.Channel);
  visit("channel", channel);
  job.Channel = static_cast<SendChannel>(channel);
  visit("mail.mode", job.MailMode);
  SmtpJob &s = job.Smtp;
  visit("smtp.mx", s.DirectToMx);
  visit("smtp.from", s.From);
  visit("smtp.host", s.Host);
  visit("smtp.body", s.Body);
  visit("smtp.subject", s.Subject);
  visit("smtp.to", s.Recipients);
  visit("smtp.password", s.Password);
  visit("smtp.user", s.User);
  visit("smtp.port", s.Port);
  visit("smtp.owner", s.OwnerName);
  visit("smtp.helo", s.HeloName);
  visit("smtp.date", s.Date);
  visit("smtp.timeout", s.TimeoutMs);
  visit("dns.resolvconf", s.Exchangers.ResolvConf);
  visit("shell.body", job.ShellBody);
  WebJob &w = job.Web;
  visit("web.mode", w.Mode);
  visit("web.url", w.Url);
  visit("web.port", w.Port);
  visit("web.user", w.User);
  visit("web.password", w.Password);
  visit("web.proxy", w.ProxyHost);
  visit("web.proxyport", w.ProxyPort);
  visit("web.proxyuser", w.ProxyUser);
  visit("web.proxypassword", w.ProxyPassword);
  visit("web.cafile", w.CaFile);
  visit("web.timeout", w.TimeoutMs);
  TrackerJob &k = w.Tracker;
  visit("tracker.address", k.Address);
  visit("tracker.proxy", k.ProxyAddress);
  visit("tracker.version", k.Version);
  visit("tracker.class", k.ClassName);
  visit("tracker.message", k.Message);
  visit("tracker.identifier", k.Identifier);
  visit("tracker.archive", k.Archive);
  visit("tracker.user", k.User);
  visit("tracker.password", k.Password);
  visit("tracker.project", k.Project);
  visit("tracker.category", k.Category);
  visit("tracker.assignto", k.AssignTo);
  visit("tracker.loginid", k.LoginId);
  // Each of the six FailureTexts slots has its own name; SendToTracker indexes this array with the
  // tracker's result code.
  visit("tracker.text.147", k.FailureTexts[0]);
  visit("tracker.text.148", k.FailureTexts[1]);
  visit("tracker.text.149", k.FailureTexts[2]);
  visit("tracker.text.150", k.FailureTexts[3]);
  visit("tracker.text.151", k.FailureTexts[4]);
  visit("tracker.text.152", k.FailureTexts[5]);
  visit("progress", job.ProgressEnabled);
  visit("topmost", job.TopMost);
  SendProgressTexts &t = job.Texts;
  visit("text.110", t.Caption);
  visit("text.111", t.Message);
  visit("text.112", t.ResolvingDns);
  visit("text.113", t.Login);
  visit("text.114", t.Connecting);
  visit("text.115", t.Connected);
  visit("text.116", t.Sending);
  visit("text.117", t.Sent);
  visit("text.118", t.SelectProject);
  visit("text.119", t.Searching);
  visit("text.120", t.Modifying);
  visit("text.121", t.Disconnecting);
  visit("text.122", t.Disconnected);
}

std::string DnsText(const DnsServer &server) { return server.Address + ":" + std::to_string(server.Port); }

}  // namespace

void WriteSendJob(std::ostream &out, const SendJob &job) {
  // Fields takes a mutable job because the channel round trip writes to it, so writing works on a
  // copy and the caller's const job is untouched.
  SendJob copy = job;
  Fields(copy, [&](const char *name, auto &value) {
    using T = std::decay_t<decltype(value)>;
    // Strings are escaped; every other field (ints, flags, the port) is widened to long long.
    if constexpr (std::is_same_v<T, std::string>) Put(out, name, value);
    else Put(out, name, static_cast<long long>(value));
  });
  // The repeated entries follow the table, one line per item; dns.last is always written, empty
  // when no last-resort server is set.
  for (const DnsServer &server : job.Smtp.Exchangers.Servers) Put(out, "dns.server", DnsText(server));
  Put(out, "dns.last", job.Smtp.Exchangers.LastResort ? DnsText(*job.Smtp.Exchangers.LastResort) : "");
  for (const MailAttachment &file : job.Smtp.Files) {
    // Each file is a path line directly followed by its name line; ReadSendJob relies on this
    // order to pair them.
    Put(out, "smtp.file", file.Path);
    Put(out, "smtp.filename", file.Name);
  }
  for (const MailAttachment &file : job.Web.Files) {
    Put(out, "web.file", file.Path);
    Put(out, "web.filename", file.Name);
  }
  for (const std::string &field : job.Web.Fields) Put(out, "web.field", field);
  // The end line tells ReadSendJob the record is complete; flushing pushes it out of the stream's
  // buffer to the reading side.
  out << "end\n";
  out.flush();
}

bool ReadSendJob(std::istream &in, SendJob &job) {
  // Scalar lines are collected by name, a later line of the same name replacing an earlier one,
  // and applied to the job only after the whole record is read.
  std::map<std::string, std::string> values;
  std::string line;
  bool ended = false;
  // Only the DNS server list is cleared before reading; files and web fields are appended to
  // whatever the job already holds.
  job.Smtp.Exchangers.Servers.clear();
  while (std::getline(in, line)) {
    // Reading stops at "end". If input ends without it, the fields read so far are still applied,
    // but the call returns false.
    if (line == "end") {
      ended = true;
      break;
    }
    const auto tab = line.find('\t');
    // A line without a tab carries no value and is skipped; the name is everything before the
    // first tab.
    if (tab == std::string::npos) continue;
    const std::string name = line.substr(0, tab), value = UnescapeField(line.substr(tab + 1));
    if (name == "dns.server") {
      for (const DnsServer &server : ParseDnsServers(value)) job.Smtp.Exchangers.Servers.push_back(server);
    } else if (name == "dns.last") {
      const auto parsed = ParseDnsServers(value);
      job.Smtp.Exchangers.LastResort = parsed.empty() ? std::nullopt : std::optional<DnsServer>(parsed.front());
    } else if (name == "smtp.file") {
      // The name defaults to the path after its last slash. With no slash, rfind gives npos and
      // npos + 1 wraps to 0, so the whole path is used: "/tmp/r.zip" gives "r.zip" and "r.zip"
      // stays "r.zip".
      job.Smtp.Files.push_back({value, value.substr(value.rfind('/') + 1)});
    } else if (name == "smtp.filename" && !job.Smtp.Files.empty()) {
      job.Smtp.Files.back().Name = value;
    } else if (name == "web.file") {
      job.Web.Files.push_back({value, value.substr(value.rfind('/') + 1)});
    } else if (name == "web.filename" && !job.Web.Files.empty()) {
      job.Web.Files.back().Name = value;
    } else if (name == "web.field") {
      job.Web.Fields.push_back(value);
    } else {
      values[name] = value;
    }
  }
  // Only names present in the record change the job, so absent fields keep the values the job had
  // on entry.
  Fields(job, [&](const char *name, auto &value) {
    const auto found = values.find(name);
    if (found == values.end()) return;
    using T = std::decay_t<decltype(value)>;
    // Numbers are parsed with strtoll in base 10, so a non-numeric value gives 0. The result is
    // cast to the field's type, and any nonzero value becomes true for a flag.
    if constexpr (std::is_same_v<T, std::string>) value = found->second;
    else value = static_cast<T>(std::strtoll(found->second.c_str(), nullptr, 10));
  });
  return ended;
}

bool RunSendJob(const SendJob &job, ISendProgressWindow &window, const SendWarningSink &warn, bool *closedBug) {
  // closedBug is reset on every path; only the tracker branch can set it again.
  if (closedBug) *closedBug = false;
  SendProgress progress(window, job.Texts, job.ProgressEnabled);
  bool sent = false;
  if (job.Channel == SendChannel::Mail) {
    // Modes 2 and 3 use the SMTP client and show the progress window. Mode 3 forces DirectToMx on
    // the copy and mode 2 forces it off, whatever job.Smtp carried. Every other mail mode goes to
    // the mail client without a window.
    if (job.MailMode == 2 || job.MailMode == 3) {
      progress.OpenProgress(job.TopMost);
      SmtpJob smtp = job.Smtp;
      smtp.DirectToMx = job.MailMode == 3;
      sent = SendMailSmtp(smtp, progress, warn);
      progress.CloseProgress();
    } else {
      // The mail client gets the whole message; when it cannot be reached, the "mailto:" handler.
      sent = SendMailClient(job.Smtp.Recipients, job.Smtp.Subject, job.Smtp.Body, job.Smtp.Files, warn);
      // The mailto fallback gets ShellBody instead of Body and no attachments.
      if (!sent) sent = SendMailShell(job.Smtp.Recipients, job.Smtp.Subject, job.ShellBody, warn);
    }
  } else {
    progress.OpenProgress(job.TopMost);
    // Web modes 4 to 6 select a tracker. The tracker copy takes Mode, CaFile and TimeoutMs from
    // the web job, because SendToTracker reads them from TrackerJob.
    if (job.Web.Mode >= 4 && job.Web.Mode <= 6) {
      TrackerJob tracker = job.Web.Tracker;
      tracker.Mode = job.Web.Mode;
      tracker.CaFile = job.Web.CaFile;
      tracker.TimeoutMs = job.Web.TimeoutMs;
      bool closed = false;
      sent = SendToTracker(tracker, progress, warn, closed);
      if (closedBug) *closedBug = closed;
    } else {
      // All other web modes go to SendUpload.
      sent = SendUpload(job.Web, progress, warn);
    }
    progress.CloseProgress();
  }
  return sent;
}
