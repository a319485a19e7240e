// Sending a 1 MB archive to loopback servers: our SMTP client and our HTTP upload (in this process,
// and through the sending process zeriru-send) beside curl doing the same upload in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "crash/delivery/SendHost.h"
#include "crash/delivery/SendJob.h"
#include "tests/crash/sending/LoopbackServers.h"
#include "tests/support/Command.h"

using namespace sendtest;

namespace {

// Built once through Shared(). It holds a folder, a 1 MiB archive of seeded random bytes, the two
// loopback servers and a mail file for curl.
struct Setup {
  std::string folder, archive, message;
  std::unique_ptr<Server> smtp, http;

  Setup() {
    folder = FreshFolder("bench");
    archive = folder + "/BugReport.zip";
    std::mt19937 random(1);
    // 1 << 20 is 1,048,576 bytes. The seed fixes the bytes, so every run sends the same archive.
    std::string bytes(1 << 20, '\0');
    for (char &c : bytes) c = static_cast<char>(random());
    std::ofstream(archive, std::ios::binary) << bytes;
    // The servers are owned by unique_ptr inside the static Setup, so they live until the program
    // ends.
    smtp = Server::Python({"smtp", folder + "/inbox"});
    http = Server::Python({"http", folder + "/site", "ok"});
    // The same message for curl, without the end-of-data line it adds itself.
    MailMessageParts parts;
    parts.Date = "Sun, 13 Dec 2026 05:00:00 +0000";
    parts.From = "\"Bench\" <bench@localhost>";
    parts.Recipient = "suporte@localhost";
    parts.Subject = "bench";
    parts.MessageId = NewMessageId();
    parts.Body = "Report";
    parts.Attachments = {{archive, "BugReport.zip"}};
    std::string text = BuildMailMessage(parts);
    text.resize(text.size() - 3);
    message = folder + "/message.eml";
    std::ofstream(message, std::ios::binary) << text;
  }

  // A mail job aimed at the loopback SMTP server's port, with the archive attached under the name
  // BugReport.zip.
  SendJob Mail() const {
    SendJob job;
    job.Channel = SendChannel::Mail;
    job.MailMode = 2;
    job.Smtp.Host = "127.0.0.1";
    job.Smtp.Port = smtp->port;
    job.Smtp.Recipients = "suporte@localhost";
    job.Smtp.From = "bench@localhost";
    job.Smtp.OwnerName = "Bench";
    job.Smtp.HeloName = "bench";
    job.Smtp.Subject = "bench";
    job.Smtp.Body = "Report";
    job.Smtp.Date = "Sun, 13 Dec 2026 05:00:00 +0000";
    job.Smtp.Files = {{archive, "BugReport.zip"}};
    return job;
  }
  // The URL carries no port; the HTTP server's port is set separately in Web.Port.
  SendJob Web() const {
    SendJob job;
    job.Channel = SendChannel::Web;
    job.Web.Mode = 1;
    job.Web.Url = "http://127.0.0.1/upload";
    job.Web.Port = http->port;
    job.Web.Files = {{archive, "BugReport.zip"}};
    return job;
  }
};

// A function-local static: the servers start at the first benchmark that needs them and are shared
// by all benchmarks after it.
Setup &Shared() {
  static Setup setup;
  return setup;
}

// Marks the benchmark as failed when a send did not succeed.
void Run(benchmark::State &state, bool sent) {
  if (!sent) state.SkipWithError("not sent");
}

void BM_SmtpOurs(benchmark::State &state) {
  const SendJob job = Shared().Mail();
  NoProgressWindow window;
  for (auto _ : state) Run(state, RunSendJob(job, window, nullptr));
}
// The same job, run by the separate sending program at ZERIRU_SEND_PATH. Success is the Sent field
// of its result.
void BM_SmtpOursThroughSendingProcess(benchmark::State &state) {
  const SendJob job = Shared().Mail();
  NoProgressWindow window;
  for (auto _ : state) Run(state, RunSendJobInHost(ZERIRU_SEND_PATH, job, window, nullptr).Sent);
}
// curl uploads the prepared message file, and exit code 0 counts as sent.
void BM_SmtpCurl(benchmark::State &state) {
  const Setup &s = Shared();
  const std::string command = "curl -s -S smtp://127.0.0.1:" + std::to_string(s.smtp->port) +
                              " --mail-from bench@localhost --mail-rcpt suporte@localhost --upload-file " + s.message;
  for (auto _ : state) Run(state, testsupport::RunCommand(command).exitCode == 0);
}
void BM_HttpOurs(benchmark::State &state) {
  const SendJob job = Shared().Web();
  NoProgressWindow window;
  for (auto _ : state) Run(state, RunSendJob(job, window, nullptr));
}
void BM_HttpOursThroughSendingProcess(benchmark::State &state) {
  const SendJob job = Shared().Web();
  NoProgressWindow window;
  for (auto _ : state) Run(state, RunSendJobInHost(ZERIRU_SEND_PATH, job, window, nullptr).Sent);
}
// -f makes curl fail on an HTTP error status. The empty Expect header stops curl from sending
// Expect: 100-continue and waiting for the reply.
void BM_HttpCurl(benchmark::State &state) {
  const Setup &s = Shared();
  const std::string command = "curl -s -S -f -o /dev/null -H 'Expect:' -F el_upload_file_0=@" + s.archive +
                              " http://127.0.0.1:" + std::to_string(s.http->port) + "/upload";
  for (auto _ : state) Run(state, testsupport::RunCommand(command).exitCode == 0);
}

// The sending process's own cost: started, given a job that fails at once (nobody listens), ended.
void BM_SendingProcessAlone(benchmark::State &state) {
  SendJob job = Shared().Mail();
  // With a closed port the job fails at once, and its result is ignored. The time is then the
  // program's start, the failed job and its exit.
  job.Smtp.Port = ClosedTcpPort();
  NoProgressWindow window;
  for (auto _ : state) RunSendJobInHost(ZERIRU_SEND_PATH, job, window, nullptr);
}

}  // namespace

// Minimum times of 1 or 3 seconds, in real time, since the work is done in other processes and
// servers.
BENCHMARK(BM_SendingProcessAlone)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_SmtpOurs)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SmtpOursThroughSendingProcess)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SmtpCurl)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_HttpOurs)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_HttpOursThroughSendingProcess)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_HttpCurl)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK_MAIN();
