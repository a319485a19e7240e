#pragma once
// One channel's work as a plain record: what the sender hands to the channel, in this process or
// in the sending process of ours (zeriru-send) over a pipe, and what comes back from it.
#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "crash/delivery/SendProgress.h"
#include "crash/delivery/SendWarnings.h"
#include "crash/delivery/SmtpDelivery.h"
#include "crash/delivery/WebUpload.h"

enum class SendChannel { Mail = 1, Web = 2 };

struct SendJob {
  SendChannel Channel = SendChannel::Mail;
  int MailMode = 0;           // 1 mail client, 2 SMTP, 3 straight to the MX hosts
  SmtpJob Smtp;               // recipients, subject, body and files of every mail mode
  std::string ShellBody;      // the mailto fallback's body: MailBody, three line ends, the report
  WebJob Web;
  bool ProgressEnabled = false;
  bool TopMost = true;
  SendProgressTexts Texts;
};

// Runs one attempt of the job's channel here; true on success. A tracker's closed bug counts as
// success and is told through closedBug.
bool RunSendJob(const SendJob &job, ISendProgressWindow &window, const SendWarningSink &warn,
                bool *closedBug = nullptr);

// The job as lines "name<TAB>value" (values escaped), ended by the line "end".
void WriteSendJob(std::ostream &out, const SendJob &job);
bool ReadSendJob(std::istream &in, SendJob &job);

// What the sending process tells while it works, one line each.
std::string EscapeField(const std::string &text);
std::string UnescapeField(const std::string &text);
