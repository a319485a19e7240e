#pragma once
// Filing a report in a bug tracker by driving its ordinary pages as a browser would: log in, search for
// a bug with the exception's identifier, and create one with the archive attached or raise the
// occurrence count in the existing one's summary.
#include <string>

#include "crash/delivery/SendProgress.h"
#include "crash/delivery/SendWarnings.h"

enum TrackerResult : int {
  kTrackerDone = 0,
  kTrackerBugClosed = 1,
  kTrackerOtherFailure = 2,
  kTrackerLoginFailed = 3,
  kTrackerProjectFailed = 4,
  kTrackerSearchFailed = 5,
  kTrackerCreateFailed = 6,
  kTrackerUpdateFailed = 7,
};

struct TrackerJob {
  int Mode = 6;  // 4 Bugzilla, 5 FogBugz, 6 Mantis
  std::string Address, ProxyAddress;
  std::string Version, ClassName, Message, Identifier;
  std::string Archive;  // sent under its plain name
  std::string User, Password, Project, Category, AssignTo, LoginId;
  std::string CaFile;
  int TimeoutMs = 30000;
  // Texts 147 (other failure) to 152 (modify request), in that order.
  std::string FailureTexts[6] = {"Unknown error.",          "Invalid login request.",  "Invalid search request.",
                                 "Invalid selection request.", "Invalid insert request.", "Invalid modify request."};
};

// The tracker address composed from WebUrl, WebPort, WebUser and WebPassword (the proxy's the same
// way): the port at the end, the credentials after "://".
std::string ComposeTrackerAddress(const std::string &url, unsigned port, const std::string &user,
                                  const std::string &password);

int SendMantis(const TrackerJob &job, SendProgress &progress);
int SendBugzilla(const TrackerJob &job, SendProgress &progress);
int SendFogBugz(const TrackerJob &job, SendProgress &progress);
// The job's tracker; codes 2 to 7 as warnings with their texts. True for codes 0 and 1; closedBug tells 1.
bool SendToTracker(const TrackerJob &job, SendProgress &progress, const SendWarningSink &warn, bool &closedBug);
