// The e-mail channel against real servers on loopback: our SMTP client (HELO, EHLO + AUTH LOGIN, the
// message parsed back by another parser), its failures, and the MX route through dnsmasq.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "crash/delivery/MailExchanger.h"
#include "crash/delivery/SendHost.h"
#include "crash/delivery/SendJob.h"
#include "tests/crash/sending/LoopbackServers.h"

using namespace sendtest;

namespace {

struct Warnings {
  std::vector<std::pair<SendWarningKind, std::string>> list;
  // Sink returns a callback that captures this, so the Warnings object must outlive every job the
  // sink is handed to.
  SendWarningSink Sink() {
    return [this](SendWarningKind kind, const std::string &message) { list.emplace_back(kind, message); };
  }
  // Joins the messages one per line. Tests stream the result into failed assertions so that the
  // sender's complaints show up beside the failure.
  std::string All() const {
    std::string text;
    for (const auto &w : list) text += w.second + "\n";
    return text;
  }
};

// Builds an SMTP job (MailMode 2) aimed at a loopback server on the given port. The recipients go
// in as one string, and the tests separate them with "; " or ", ".
SendJob MailJob(std::uint16_t port, const std::string &to) {
  SendJob job;
  job.Channel = SendChannel::Mail;
  job.MailMode = 2;
  job.Smtp.Host = "127.0.0.1";
  job.Smtp.Port = port;
  job.Smtp.Recipients = to;
  job.Smtp.From = "balancos@localhost";
  job.Smtp.OwnerName = "Maria Souza";
  job.Smtp.HeloName = "workstation";
  job.Smtp.Subject = "Balanços: EAccessViolation";
  job.Smtp.Body = "Report follows.";
  job.Smtp.Date = "Sun, 13 Dec 2026 05:00:00 -0300";
  // The conversation tests allow the whole job this timeout plus 3000 ms, so a change here also
  // moves their time limit.
  job.Smtp.TimeoutMs = 5000;
  // Clears Exchangers.LastResort. The MX tests set Exchangers.Servers themselves.
  job.Smtp.Exchangers.LastResort.reset();
  return job;
}

// The fixed seed gives the same bytes on every run. Each char keeps the low 8 bits of a 32-bit
// draw. The file is opened in binary so no byte is translated, and the bytes are returned so the
// decoded attachment can be compared with them.
std::string WriteRandomFile(const std::string &path, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char &c : bytes) c = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << bytes;
  return bytes;
}

}  // namespace

// The message as another parser reads it: headers, the From with its display name, the Date and
// Message-ID, the body's "." lines, and each attachment decoded to the same bytes.
TEST(SmtpMail, ReceivedMessageParsesBackWithItsAttachments) {
  const std::string folder = FreshFolder("mail-content");
  // The "smtp" server saves each message it receives under the inbox folder. The first mail is
  // read back under the "0." prefix as headers, envelope, raw .eml and decoded parts.
  auto server = Server::Python({"smtp", folder + "/inbox"});
  ASSERT_TRUE(server);
  SendJob job = MailJob(server->port, "suporte@localhost");
  job.Smtp.From = "\"Equipe Veltrano\" <equipe@localhost>";
  job.Smtp.Body = "First line\r\n.hidden line starts with a dot\r\n..two dots\nlone line feed\r\n.";
  const std::string archive = WriteRandomFile(folder + "/BugReport.zip", 200000, 7);
  const std::string picture = WriteRandomFile(folder + "/Screenshot.png", 1000, 8);
  job.Smtp.Files = {{folder + "/BugReport.zip", "BugReport__pc__20261213050000.zip"},
                    {folder + "/Screenshot.png", "Screenshot.png"},
                    {folder + "/missing.bin", "missing.bin"},
                    {"", ""}};
  Warnings warnings;
  NoProgressWindow window;
  ASSERT_TRUE(RunSendJob(job, window, warnings.Sink())) << warnings.All();
  // The server writes the mail after the conversation, so the test waits up to 5000 ms for one
  // message before reading the files.
  ASSERT_TRUE(WaitForMails(folder + "/inbox", 1, 5000));
  const std::string headers = ReadAll(folder + "/inbox/0.headers");
  EXPECT_NE(headers.find("From: \"Equipe Veltrano\" <equipe@localhost>\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Date: Sun, 13 Dec 2026 05:00:00 -0300\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("To: <suporte@localhost>\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("MIME-Version: 1.0\n"), std::string::npos) << headers;
  // The digits of the Message-ID change from run to run, so only its shape is matched.
  EXPECT_TRUE(std::regex_search(headers, std::regex("Message-ID: <[0-9]+@zeriruvuv\\.invalid>\n"))) << headers;
  // The envelope file lists MAIL FROM and then each RCPT TO, one per line, with the display name
  // stripped from the sender.
  EXPECT_EQ(ReadAll(folder + "/inbox/0.envelope"), "equipe@localhost\nsuporte@localhost\n");
  EXPECT_EQ(ReadAll(folder + "/inbox/0.parts/BugReport__pc__20261213050000.zip"), archive);
  EXPECT_EQ(ReadAll(folder + "/inbox/0.parts/Screenshot.png"), picture);
  EXPECT_FALSE(std::filesystem::exists(folder + "/inbox/0.parts/missing.bin"));
  const std::string raw = ReadAll(folder + "/inbox/0.eml");
  // The raw message shows the Content-Type header folded: the name parameter sits on a
  // continuation line indented by eight spaces.
  EXPECT_NE(raw.find("Content-Type: image/png;\r\n        name=\"Screenshot.png\""), std::string::npos);
  const std::string body = ReadAll(folder + "/inbox/0.parts/body1.txt");
  EXPECT_EQ(body, "First line\r\n.hidden line starts with a dot\r\n..two dots\r\nlone line feed\r\n.\r\n");
}

// From without a display name gets the owner's.
TEST(SmtpMail, PlainFromGetsTheOwnersName) {
  // FromHeader quotes the owner's name in front of a bare address. EnvelopeSender takes the
  // address back out of the result.
  EXPECT_EQ(FromHeader("balancos@localhost", "Maria Souza"), "\"Maria Souza\" <balancos@localhost>");
  EXPECT_EQ(EnvelopeSender(FromHeader("balancos@localhost", "Maria Souza")), "balancos@localhost");
  EXPECT_EQ(FromHeader("Suporte <s@x>", "Maria"), "Suporte <s@x>");
  // CR, LF, tab and the control byte leave only spaces behind, so no value can break a header onto
  // a new line.
  EXPECT_EQ(HeaderValue("a\r\n\tb\x01"), "a b ");
}

struct ConversationCase {
  const char *name;
  std::vector<std::string> server;  // servers.py arguments after the folder; empty: nobody listens
  std::string user, password;
  bool sent;
  // The single failure warning must contain every one of these substrings.
  std::vector<std::string> warningHas;  // texts the one warning holds
  std::string authLog;                  // what the server logged of AUTH ("" none)
};

class SmtpConversations : public ::testing::TestWithParam<ConversationCase> {};

TEST_P(SmtpConversations, EndsAsExpectedWithinItsTimeout) {
  const ConversationCase &c = GetParam();
  const std::string folder = FreshFolder(std::string("conv-") + c.name);
  std::unique_ptr<Server> server;
  // When no server is started, the job goes to a port where nothing listens, which gives the
  // "Connection refused" case.
  std::uint16_t port = ClosedTcpPort();
  if (!c.server.empty()) {
    std::vector<std::string> args = {c.server[0], folder + "/inbox"};
    args.insert(args.end(), c.server.begin() + 1, c.server.end());
    server = Server::Python(args);
    ASSERT_TRUE(server);
    port = server->port;
  }
  SendJob job = MailJob(port, "suporte@localhost");
  job.Smtp.User = c.user;
  job.Smtp.Password = c.password;
  Warnings warnings;
  NoProgressWindow window;
  // The whole job, connection timeouts included, must finish within TimeoutMs + 3000 ms. A silent
  // server therefore costs one timeout, not one per step.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunSendJob(job, window, warnings.Sink()), c.sent) << warnings.All();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(job.Smtp.TimeoutMs + 3000));
  if (c.sent) {
    EXPECT_TRUE(warnings.list.empty()) << warnings.All();
    EXPECT_TRUE(WaitForMails(folder + "/inbox", 1, 5000));
  } else {
    // Every failed conversation yields exactly one warning, of kind EmailSmtp, whose text starts
    // with "[SMTP] ".
    ASSERT_EQ(warnings.list.size(), 1u);
    EXPECT_EQ(warnings.list[0].first, SendWarningKind::EmailSmtp);
    // rfind at position 0 only matches at the start, so this is a prefix check.
    EXPECT_EQ(warnings.list[0].second.rfind("[SMTP] ", 0), 0u) << warnings.list[0].second;
    for (const std::string &text : c.warningHas)
      EXPECT_NE(warnings.list[0].second.find(text), std::string::npos) << text << " in " << warnings.list[0].second;
  }
  // The server logs the AUTH mechanism it was offered. The expected value is "" whenever no AUTH
  // should have been sent, for example without credentials or when AUTH was refused.
  EXPECT_EQ(ReadAll(folder + "/inbox/auth.txt"), c.authLog);
}

// Without credentials the client must not authenticate; with them it uses AUTH LOGIN. A refused
// AUTH is reported with the command sent and the 535 reply. A close during DATA shows the socket
// log with the server's 354 reply. A 251 reply to RCPT counts as accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpConversations,
    ::testing::Values(
        ConversationCase{"HeloWithoutCredentials", {"smtp"}, "", "", true, {}, ""},
        ConversationCase{"EhloAndAuthLogin", {"smtp"}, "u", "p", true, {}, "LOGIN\n"},
        ConversationCase{"AuthRefused", {"smtp", "--refuse-auth"}, "u", "wrong", false,
                         {"AUTH LOGIN\r\n", "535 5.7.8"}, ""},
        ConversationCase{"ClosedInData", {"smtp-script", "close-in-data"}, "", "", false, {"Socket timeout.", "Socket log:", "354 go on"}, ""},
        ConversationCase{"RecipientRefused", {"smtp-script", "reject-rcpt"}, "", "", false, {"550 no such user"}, ""},
        ConversationCase{"Recipient251Accepted", {"smtp-script", "rcpt-251"}, "", "", true, {}, ""},
        ConversationCase{"SilentServer", {"smtp-script", "no-greeting"}, "", "", false, {"Socket timeout."}, ""},
        ConversationCase{"NobodyListens", {}, "", "", false, {"Connection error: \"Connection refused\""}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The same conversation run by the sending process: what it tells comes back as if it ran here.
TEST(SmtpMail, SendingProcessRelaysResultAndWarnings) {
  const std::string folder = FreshFolder("host");
  auto server = Server::Python({"smtp", folder + "/inbox"});
  ASSERT_TRUE(server);
  Warnings warnings;
  NoProgressWindow window;
  SendJob job = MailJob(server->port, "a@localhost; b@localhost");
  SendHostOutcome outcome = RunSendJobInHost(ZERIRU_SEND_PATH, job, window, warnings.Sink());
  EXPECT_TRUE(outcome.Ran && outcome.Sent) << outcome.Error << warnings.All();
  EXPECT_TRUE(WaitForMails(folder + "/inbox", 2, 5000));

  // The same Warnings object is reused. The first run added nothing, so after the failed run the
  // list holds only that run's two warnings, and entry 1 belongs to the second recipient.
  job.Smtp.Port = ClosedTcpPort();
  outcome = RunSendJobInHost(ZERIRU_SEND_PATH, job, window, warnings.Sink());
  // Ran says that the sending process ran, and Sent reports the job's own result.
  EXPECT_TRUE(outcome.Ran);
  EXPECT_FALSE(outcome.Sent);
  ASSERT_EQ(warnings.list.size(), 2u);  // one per recipient
  EXPECT_NE(warnings.list[1].second.find("Connection error"), std::string::npos);
}

// Straight to each recipient's MX host, found through dnsmasq on loopback.
struct MxCase {
  const char *name;
  std::string to;
  bool sent;
  int mails;
  std::string warning;
};
class DirectToMx : public ::testing::TestWithParam<MxCase> {};

TEST_P(DirectToMx, ResolvesEachDomain) {
  const MxCase &c = GetParam();
  const std::string folder = FreshFolder(std::string("mx-") + c.name);
  // Both MX names resolve to localhost and the job keeps smtp->port, so every mail delivered
  // through the MX route arrives at this one server.
  auto smtp = Server::Python({"smtp", folder + "/inbox"});
  ASSERT_TRUE(smtp);
  // MX hosts named "localhost": reached through the hosts file, never an outside name server.
  auto dns = Server::Dns({"--mx-host=a.test,localhost,10", "--mx-host=b.test,localhost,20",
                          "--address=/nomx.test/127.0.0.1"});
  ASSERT_TRUE(dns);
  SendJob job = MailJob(smtp->port, c.to);
  // Mode 3 sends straight to each recipient's MX host.
  job.MailMode = 3;
  job.Smtp.User = "u";  // dropped for MX hosts
  job.Smtp.Password = "p";
  // These are the name servers queried: the dnsmasq instance on its loopback port.
  job.Smtp.Exchangers.Servers = {{"127.0.0.1", dns->port}};
  Warnings warnings;
  NoProgressWindow window;
  EXPECT_EQ(RunSendJob(job, window, warnings.Sink()), c.sent) << warnings.All();
  if (c.mails) {
    EXPECT_TRUE(WaitForMails(folder + "/inbox", c.mails, 5000));
  }
  // The job holds a user and a password, yet no AUTH may be logged, because credentials are
  // dropped for MX hosts.
  EXPECT_FALSE(std::filesystem::exists(folder + "/inbox/auth.txt"));
  if (c.warning.empty()) {
    EXPECT_TRUE(warnings.list.empty()) << warnings.All();
  } else {
    ASSERT_EQ(warnings.list.size(), 1u);
    EXPECT_EQ(warnings.list[0].second, c.warning);
  }
}

// The last case separates recipients with a comma. The first mail is delivered, but one domain
// that cannot be resolved still makes the whole channel report failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectToMx,
    ::testing::Values(MxCase{"TwoDomains", "x@a.test; y@b.test", true, 2, ""},
                      MxCase{"NoMxRecord", "z@nomx.test", false, 0, "[SMTP] Cannot resolve the \"nomx.test\" MX record."},
                      MxCase{"DomainDoesNotResolve", "w@unknown.test", false, 0,
                             "[SMTP] Cannot resolve the \"unknown.test\" MX record."},
                      MxCase{"FirstSentThenUnresolvableFailsTheChannel", "x@a.test, w@unknown.test", false, 1,
                             "[SMTP] Cannot resolve the \"unknown.test\" MX record."}),
    [](const auto &info) { return std::string(info.param.name); });

// The query and the reply's parsing, byte for byte.
TEST(MxQuery, HeaderLabelsAndTypeAsSent) {
  const std::string q = MxQuery("mail.example.test");
  // The literal contains NUL bytes, so the length is given explicitly; without it the std::string
  // would end at the first NUL.
  EXPECT_EQ(q, std::string("\x41\x41\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                           "\x04mail\x07" "example\x04test\x00\x00\x0F\x00\x01", 35));
  // A reply naming "mx.example.test" through a pointer to the question's "example.test".
  std::string reply = std::string("\x41\x41\x81\x80\x00\x01\x00\x01\x00\x00\x00\x00", 12) +
                      std::string("\x04mail\x07" "example\x04test\x00\x00\x0F\x00\x01", 23) +
                      std::string("\xC0\x0C\x00\x0F\x00\x01\x00\x00\x0E\x10\x00\x07\x00\x0A\x02mx\xC0\x11", 19);
  // value_or("none") makes a failed parse show up as "none" in the failure message.
  EXPECT_EQ(MxAnswerHost(reply).value_or("none"), "mx.example.test");
  EXPECT_FALSE(MxAnswerHost(reply.substr(0, reply.size() - 3)));  // runs past the data
  // The record bytes stay in place after this change, so the parser must go by the header's count
  // and not by the data that follows it.
  reply[7] = 0;                                                    // no answer
  EXPECT_FALSE(MxAnswerHost(reply));
}

// Mode 1: the desktop's mail client through xdg-email, here a stand-in script in its place that writes
// down what it was given; one that fails sends the user to the "mailto:" handler.
TEST(MailClient, GetsTheMessageAndTheAttachmentsOrFallsBackToMailto) {
  const std::string folder = FreshFolder("client");
  const std::string client = folder + "/client.sh", handler = folder + "/handler.sh";
  // The client script writes each argument it receives on its own line to client.args, then exits
  // with CLIENT_STATUS, which defaults to 0.
  std::ofstream(client) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >" << folder
                        << "/client.args\nexit ${CLIENT_STATUS:-0}\n";
  std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >" << folder << "/handler.args\n";
  // owner_all makes the written scripts executable. The environment variables set next are
  // process-wide and are unset at the end of the test.
  std::filesystem::permissions(client, std::filesystem::perms::owner_all);
  std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
  ::setenv("ZERIRU_MAIL_CLIENT", client.c_str(), 1);
  ::setenv("ZERIRU_MAILTO_HANDLER", handler.c_str(), 1);
  std::ofstream(folder + "/BugReport.zip") << "zip";
  SendJob job = MailJob(ClosedTcpPort(), "a@localhost; b@localhost");
  job.MailMode = 1;
  job.Smtp.Files = {{folder + "/BugReport.zip", "BugReport.zip"}, {folder + "/gone.zip", "gone.zip"}};
  job.ShellBody = "Body\r\n\r\n\r\nReport";
  Warnings warnings;
  NoProgressWindow window;
  EXPECT_TRUE(RunSendJob(job, window, warnings.Sink()));
  // The order is --utf8, the subject, the body, one --attach per existing file, and then each
  // recipient as a separate argument, split out of "; ".
  EXPECT_EQ(ReadAll(folder + "/client.args"), "--utf8\n--subject\nBalanços: EAccessViolation\n--body\nReport follows.\n"
                                               "--attach\n" + folder + "/BugReport.zip\na@localhost\nb@localhost\n");
  EXPECT_FALSE(std::filesystem::exists(folder + "/handler.args"));

  ::setenv("CLIENT_STATUS", "3", 1);  // no mail client known to the desktop
  // With the client failing, the handler is used and the job still counts as sent. Only the
  // MAPI-kind warning tells the caller what happened.
  EXPECT_TRUE(RunSendJob(job, window, warnings.Sink()));
  ASSERT_EQ(warnings.list.size(), 1u);
  EXPECT_EQ(warnings.list[0].first, SendWarningKind::EmailMapi);
  EXPECT_EQ(warnings.list[0].second, "Cannot open the MAPI dll.");
  // The recipients stay exactly as given. In the subject and body, ':' becomes %3A, space %20 and
  // CR LF %0D%0A, while the non-ASCII letter passes unencoded.
  EXPECT_EQ(ReadAll(folder + "/handler.args"),
            "mailto:a@localhost; b@localhost?Subject=Balanços%3A%20EAccessViolation&Body=Body%0D%0A%0D%0A%0D%0AReport\n");
  ::unsetenv("CLIENT_STATUS");
  ::unsetenv("ZERIRU_MAIL_CLIENT");
  ::unsetenv("ZERIRU_MAILTO_HANDLER");
}

namespace {
// A window that writes down what it is told.
class RecordingWindow final : public ISendProgressWindow {
 public:
  std::vector<std::string> calls;
  // Records topMost as 1 or 0 together with the caption. The third argument is ignored.
  bool Open(bool topMost, const std::string &caption, const std::string &) override {
    calls.push_back("open " + std::to_string(topMost) + " " + caption);
    return true;
  }
  bool WaitForFocus(int timeoutMs) override {
    calls.push_back("focus " + std::to_string(timeoutMs));
    return true;
  }
  // A repeat of the same status is recorded only once, so the expected list does not depend on how
  // often the sender repeats one.
  void SetStatus(const std::string &text) override {
    if (calls.empty() || calls.back() != "status " + text) calls.push_back("status " + text);
  }
  void SetProgress(int percent) override {
    // Only 0 and 100 are recorded, so the intermediate percentages, which depend on how the data
    // is chunked, stay out of the comparison.
    if (percent == 100 || percent == 0) calls.push_back("position " + std::to_string(percent));
  }
  void Close() override { calls.push_back("close"); }
};
}  // namespace

// The progress the SMTP channel shows, with the recipient counter, the same here and through the
// sending process; with the window switched off nothing is opened.
TEST(SmtpMail, ProgressWindowFollowsEachRecipient) {
  const std::string folder = FreshFolder("progress");
  auto server = Server::Python({"smtp", folder + "/inbox"});
  ASSERT_TRUE(server);
  SendJob job = MailJob(server->port, "a@localhost; b@localhost");
  job.ProgressEnabled = true;
  job.TopMost = true;
  // The window opens once, waits 3000 ms for focus, and then for each recipient runs through
  // position 0, three statuses, position 100 and "Message sent." before closing once. The "1/2"
  // counter comes from the two recipients.
  const std::vector<std::string> expected = {
      "open 1 Send.", "focus 3000", "position 0", "status Message 1/2: Connecting with server...",
      "status Message 1/2: Connected with server.", "status Message 1/2: Sending message...", "position 100",
      "status Message 1/2: Message sent.", "position 0", "status Message 2/2: Connecting with server...",
      "status Message 2/2: Connected with server.", "status Message 2/2: Sending message...", "position 100",
      "status Message 2/2: Message sent.", "close"};
  RecordingWindow here;
  ASSERT_TRUE(RunSendJob(job, here, nullptr));
  EXPECT_EQ(here.calls, expected);
  RecordingWindow relayed;
  // The sending process relays each window call back, so the relayed record must match the
  // in-process one exactly.
  ASSERT_TRUE(RunSendJobInHost(ZERIRU_SEND_PATH, job, relayed, nullptr).Sent);
  EXPECT_EQ(relayed.calls, expected);
  RecordingWindow none;
  job.ProgressEnabled = false;
  // With progress switched off, not even Open is called.
  ASSERT_TRUE(RunSendJob(job, none, nullptr));
  EXPECT_TRUE(none.calls.empty());
}
