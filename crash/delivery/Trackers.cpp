/*
 * Files a crash report with one of three web bug trackers by driving their HTML pages through
 * THTTPConnection. Each SendX function logs in and searches for an existing bug by class name and
 * identifier. It then either creates a bug with the archive attached or updates the one it found,
 * returning the kTracker code of the step that failed. SendToTracker chooses the function from the
 * job's mode and turns the code into success, a closed-bug success or a warning from FailureTexts.
 * Progress goes through the notify callback that Open installs, keyed by step numbers 0 to 9.
 */
#include "crash/delivery/Trackers.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "crash/delivery/EWebTools.h"

namespace {

using M = THTTPConnection::Method;

std::unique_ptr<THTTPConnection> Open(const TrackerJob &job, SendProgress &progress) {
  const SendProgressTexts &t = progress.Texts();
  // The texts are copied into the callback, but progress is held by reference, so the connection
  // must not outlive the SendProgress passed in. Kinds 0 to 5 also move the bar; kind 5 spreads
  // its percent over 25 to 100, so 40 gives 25 + 75 * 40 / 100 = 55. Unknown kinds do nothing.
  auto notify = [&progress, t](int kind, int percent) {
    switch (kind) {
      case 0: progress.SetStatus(t.Connecting); progress.SetProgress(5); break;
      case 1: progress.SetStatus(t.Connected); progress.SetProgress(10); break;
      case 2: progress.SetStatus(t.Login); progress.SetProgress(15); break;
      case 3: progress.SetStatus(t.SelectProject); progress.SetProgress(20); break;
      case 4: progress.SetStatus(t.Searching); progress.SetProgress(25); break;
      case 5: progress.SetStatus(t.Modifying); progress.SetProgress(25 + 75 * percent / 100); break;
      case 6: progress.SetStatus(t.Sending); break;
      case 7: progress.SetStatus(t.Sent); break;
      case 8: progress.SetStatus(t.Disconnecting); break;
      case 9: progress.SetStatus(t.Disconnected); break;
      default: break;
    }
  };
  return std::make_unique<THTTPConnection>(job.Address, job.ProxyAddress, notify, job.CaFile, job.TimeoutMs);
}

}  // namespace

std::string ComposeTrackerAddress(const std::string &url, unsigned port, const std::string &user,
                                  const std::string &password) {
  std::string address = url;
  if (port != 0) address += ":" + std::to_string(port);
  if (!user.empty() || !password.empty()) {
    const auto scheme = address.find("://");
    address.insert(scheme == std::string::npos ? 0 : scheme + 3, user + ":" + password + "@");
  }
  return address;
}

int SendMantis(const TrackerJob &job, SendProgress &progress) {
  auto http = Open(job, progress);
  // Each step pairs a request with ResponseMatches checks on the expected page and a marker text,
  // and any mismatch returns that step's failure code. Login is accepted when the reply is the
  // project selection page with a project_id field.
  http->Notify(2, 0);
  http->SetRequest("login.php", M::kPostForm);
  http->AddFormField("return", "login_select_proj_page.php");
  http->AddFormField("username", job.User);
  http->AddFormField("password", job.Password);
  if (!http->Request(true)) return kTrackerLoginFailed;
  if (!http->ResponseMatches("login_select_proj_page.php", "name=\"project_id\"")) return kTrackerLoginFailed;
  http->Notify(3, 0);
  http->SetRequest("set_project.php", M::kPostForm);
  http->SelectOptionField("project_id", job.Project);
  if (!http->Request(true)) return kTrackerProjectFailed;
  // The project counts as selected when its name appears as option text, either after ">" or after
  // a space.
  if (!http->ResponseMatches("my_view_page.php", ">" + job.Project + "</option>") &&
      !http->ResponseMatches("my_view_page.php", " " + job.Project + "</option>"))
    return kTrackerProjectFailed;
  http->Notify(4, 0);
  http->SetRequest("view_all_set.php?f=3", M::kGet);
  http->AddFormField("type", "1");
  http->AddFormField("page_number", "1");
  http->AddFormField("view_type", "simple");
  http->AddSearchField("search", job.ClassName, job.Identifier);
  if (!http->Request(true) || !(http->ResponseMatches("view_all_bug_page.php", "name=\"reset_query_button\"") ||
                                http->ResponseMatches("view_all_bug_page.php", "[Reset Filter]")))
    return kTrackerSearchFailed;
  // Search results without a link to a bug's update page mean no matching bug, so a new one is
  // reported from the advanced form, which must offer a file field for the archive.
  if (!http->ResponseMatches("", "bug_update_page.php?bug_id=")) {
    http->SetRequest("bug_report_advanced_page.php", M::kGet);
    if (!http->Request(true) || !http->ResponseMatches("", "name=\"file\" type=\"file\"")) return kTrackerCreateFailed;
    http->SetRequest("bug_report.php", M::kPostMultipart);
    http->CopyInputField("m_id");
    http->CopyInputField("project_id");
    http->SelectOptionField("handler_id", job.AssignTo);
    http->SelectOptionField("category", job.Category);
    http->AddFormField("reproducibility", "10");
    http->CopySelectedField("severity");
    http->CopySelectedField("priority");
    // Fields the form already carries are copied back through the copy helpers; handler, category,
    // summary, description and the archive come from the job.
    for (const char *name : {"platform", "os", "os_build", "build"}) http->CopyInputField(name);
    http->AddSummaryField("summary", job.Version, job.ClassName, job.Identifier);
    http->AddFormField("description", job.Message);
    http->AddFormField("steps_to_reproduce", "");
    http->AddFormField("additional_info", "");
    http->AddFormField("view_state", "10");
    http->CopyInputField("report_stay");
    http->AddFile("file", job.Archive);
    if (http->Request(true) && http->ResponseMatches("bug_report.php", "href=\"view.php?id=")) return kTrackerDone;
    return kTrackerCreateFailed;
  }
  http->Notify(5, 0);
  // For a found bug, the id is read from the search results after the first update page link.
  const std::string bug = http->ValueAfter("bug_update_page.php?bug_id=");
  http->SetRequest("bug_update_page.php", M::kGet);
  http->AddFormField("bug_id", bug);
  if (!http->Request(true) || !http->ResponseMatches("", "name=\"severity\"")) return kTrackerUpdateFailed;
  http->SetRequest("bug_update.php", M::kPostForm);
  // When IncrementSummaryField returns false, the run ends as done without posting an update.
  if (!http->IncrementSummaryField("summary")) return kTrackerDone;
  // The bug's status: resolved (80) or closed (90) means the fix exists.
  THTTPConnection &c = *http;
  {
    for (const std::string &select : HtmlTags(c.Response().Body, "<select "))
      if (HtmlAttribute(select, "name") == "status")
        for (const std::string &option : HtmlTags(select + "</select>", "<option ")) {
          // The option tag is cut at its first '>' so only its attributes are searched for
          // "selected". A selected value of 80 or 90 returns before any update is posted.
          const std::string tag = option.substr(0, option.find('>'));
          if (tag.find("selected") != std::string::npos) {
            const std::string status = HtmlAttribute(tag, "value");
            if (status == "80" || status == "90") return kTrackerBugClosed;
          }
        }
  }
  // The rest of the update post is filled from the loaded bug page by the copy helpers.
  http->AddFormField("bug_id", bug);
  http->CopyInputField("update_mode");
  for (const char *name : {"category", "severity", "reproducibility", "reporter_id", "view_state", "handler_id",
                           "priority", "resolution"})
    http->CopySelectedField(name);
  for (const char *name : {"description", "additional_information", "bugnote_text"}) http->CopyTextareaField(name);
  if (http->Request(true) && http->ResponseMatches("bug_update.php", "href=\"view.php?id=")) return kTrackerDone;
  return kTrackerUpdateFailed;
}

int SendBugzilla(const TrackerJob &job, SendProgress &progress) {
  auto http = Open(job, progress);
  http->Notify(2, 0);
  http->SetRequest("enter_bug.cgi", M::kPostForm);
  http->AddFormField("project", job.Project);
  http->AddFormField("Bugzilla_login", job.User);
  http->AddFormField("Bugzilla_password", job.Password);
  // Login counts as successful only when the reply to enter_bug.cgi contains a relogin.cgi link.
  if (!http->Request(true) || !http->ResponseMatches("enter_bug.cgi", "relogin.cgi")) return kTrackerLoginFailed;
  http->Notify(4, 0);
  http->SetRequest("buglist.cgi", M::kGet);
  http->AddFormField("query_format", "specific");
  http->AddFormField("order", "relevance desc");
  // The search covers every bug status in the job's product, so closed bugs are found too.
  http->AddFormField("bug_status", "__all__");
  http->AddFormField("product", job.Project);
  http->AddSearchField("content", job.ClassName, job.Identifier);
  if (!http->Request(true) || !http->ResponseMatches("buglist.cgi", "href=\"query.cgi?")) return kTrackerSearchFailed;
  // Without a show_bug link in the results, a new bug is entered. The entry form is loaded for the
  // product and posted with the job's assignee, summary and comment plus the form's own values;
  // the archive then goes up in a separate attachment post.
  if (!http->ResponseMatches("", "show_bug.cgi?id=")) {
    http->Notify(3, 0);
    http->SetRequest("enter_bug.cgi", M::kGet);
    http->AddFormField("product", job.Project);
    if (!http->Request(true) || !http->ResponseMatches("", "action=\"post_bug.cgi\"")) return kTrackerProjectFailed;
    http->SetRequest("post_bug.cgi", M::kPostForm);
    http->CopyInputField("product");
    for (const char *name : {"version", "component", "rep_platform", "op_sys", "priority", "bug_severity", "target_milestone"})
      http->CopySelectedField(name);
    http->CopyInputField("bug_status");
    http->AddFormField("assigned_to", job.AssignTo);
    for (const char *name : {"qa_contact", "cc", "estimated_time", "deadline", "bug_file_loc"}) http->CopyInputField(name);
    http->AddSummaryField("short_desc", job.Version, job.ClassName, job.Identifier);
    http->AddFormField("comment", job.Message);
    for (const char *name : {"keywords", "dependson", "blocked"}) http->CopyInputField(name);
    http->AddFormField("form_name", "enter_bug");
    if (!http->Request(true) || !http->ResponseMatches("post_bug.cgi", "show_bug.cgi?id=")) return kTrackerCreateFailed;
    std::string id;
    // The new bug's id comes from an input named id on the result page. If there are several, the
    // last one wins; if there are none, the attachment is posted with an empty bugid.
    for (const std::string &tag : HtmlTags(http->Response().Body, "<input "))
      if (HtmlAttribute(tag, "name") == "id") id = HtmlAttribute(tag, "value");
    http->SetRequest("attachment.cgi", M::kPostMultipart);
    http->AddFormField("bugid", id);
    http->AddFormField("action", "insert");
    http->AddFormField("description", "FILE");
    http->AddFormField("contenttypemethod", "list");
    http->AddFormField("contenttypeselection", "application/octet-stream");
    http->AddFormField("contenttypeentry", "");
    // flag_type-1 to flag_type-4 are all sent as "X".
    for (int i = 1; i <= 4; ++i) http->AddFormField("flag_type-" + std::to_string(i), "X");
    http->AddFormField("comment", "");
    http->AddFile("data", job.Archive);
    if (http->Request(true) && http->ResponseMatches("attachment.cgi", "attachment.cgi")) return kTrackerDone;
    return kTrackerCreateFailed;
  }
  http->Notify(5, 0);
  const std::string bug = http->ValueAfter("show_bug.cgi?id=");
  http->SetRequest("show_bug.cgi", M::kGet);
  http->AddFormField("id", bug);
  if (!http->Request(true) || !http->ResponseMatches("", "name=\"form_name\"")) return kTrackerUpdateFailed;
  http->SetRequest("process_bug.cgi", M::kPostForm);
  if (!http->IncrementSummaryField("short_desc")) return kTrackerDone;
  // This check runs only after the summary was incremented: a reopen value on the bug page returns
  // kTrackerBugClosed before anything is posted.
  if (http->ResponseMatches("", "value=\"reopen\"")) return kTrackerBugClosed;
  for (const char *name : {"delta_ts", "longdesclength", "id", "alias"}) http->CopyInputField(name);
  for (const char *name : {"product", "component", "rep_platform", "op_sys", "version", "priority", "bug_severity",
                           "target_milestone"})
    http->CopySelectedField(name);
  for (const char *name : {"newcc", "cc", "qa_contact", "bug_file_loc", "status_whiteboard", "keywords"})
    http->CopyInputField(name);
  http->AddFormField("flag_type-6", "X");
  for (const char *name : {"requestee_type-6", "dependson", "blocked"}) http->CopyInputField(name);
  http->CopyTextareaField("comment");
  http->AddFormField("knob", "none");
  http->CopySelectedField("resolution");
  for (const char *name : {"dup_id", "assigned_to", "form_name"}) http->CopyInputField(name);
  if (http->Request(true) && http->ResponseMatches("process_bug.cgi", "show_bug.cgi?id=")) return kTrackerDone;
  return kTrackerUpdateFailed;
}

int SendFogBugz(const TrackerJob &job, SendProgress &progress) {
  auto http = Open(job, progress);
  http->Notify(2, 0);
  http->SetRequest("default.asp", M::kPostForm);
  http->AddFormField("pre", "preLogon");
  http->AddFormField("sPerson", job.User);
  http->AddFormField("sPassword", job.Password);
  http->AddFormField("fRememberPassword", "0");
  // The ID field is sent only when LoginId is set.
  if (!job.LoginId.empty()) http->AddFormField("ID", job.LoginId);
  if (!http->Request(true) || !http->ResponseMatches("default.asp", "pre=preLogOff")) return kTrackerLoginFailed;
  http->Notify(4, 0);
  http->SetRequest("default.asp", M::kGet);
  http->AddFormField("pre", "preSearch");
  http->AddFormField("pg", "pgList");
  http->AddFormField("pgBack", "pgSearch");
  http->AddFormField("search", "1");
  // Closed bugs are included in the search.
  http->AddFormField("bAlsoSearchClosedBugs", "ON");
  http->AddSearchField("searchFor", job.ClassName, job.Identifier);
  if (!http->Request(true) || !http->ResponseMatches("default.asp", "searchFor=")) return kTrackerSearchFailed;
  // These fields are copied into both the new-bug post and the edit post.
  const std::vector<const char *> copied = {"command", "dtTimeStamp", "ixBug", "ixBugEventLatest", "ixPersonLastOwner",
                                            "ixDiscussTopic", "ixScreenshot", "sOriginalTitle"};
  // A bug counts as found when the results link to its edit page in either URL form; otherwise a
  // new bug is created.
  if (!http->ResponseMatches("", "default.asp?pg=pgeditbug") && !http->ResponseMatches("", "default.asp?pgx=EV&amp;ixBug=")) {
    http->Notify(3, 0);
    http->SetRequest("default.asp", M::kGet);
    http->AddFormField("command", "new");
    http->AddFormField("pg", "pgEditBug");
    if (!http->Request(true) || !http->ResponseMatches("default.asp")) return kTrackerCreateFailed;
    http->SetRequest("default.asp?pre=preSubmitBug", M::kPostMultipart);
    for (const char *name : copied) http->CopyInputField(name);
    http->AddSummaryField("sTitle", job.Version, job.ClassName, job.Identifier);
    http->AddFormField("sEvent", job.Message);
    http->SelectOptionField("ixProject", job.Project);
    // The area option is named "project: category". With no AssignTo, the form's current assignee
    // is kept.
    http->SelectOptionField("ixArea", job.Project + ": " + job.Category);
    if (!job.AssignTo.empty()) http->SelectOptionField("ixPersonAssignedTo", job.AssignTo);
    else http->CopySelectedField("ixPersonAssignedTo");
    http->CopySelectedField("ixCategory");
    http->CopySelectedField("ixFixFor");
    http->AddFormField("ixPriority", "1");
    http->CopyInputField("sDueDate");
    http->CopyInputField("sDueTime");
    http->AddFormField("hrsCurrEstNew", "");
    http->CopyInputField("hrsElapsedNew");
    http->AddFile("File1", job.Archive);
    // Both the create and the update paths succeed only on a default.asp reply containing
    // command=resolve.
    if (http->Request(true) && http->ResponseMatches("default.asp", "command=resolve")) return kTrackerDone;
    return kTrackerCreateFailed;
  }
  http->Notify(5, 0);
  // The bug id is taken from the search results after the first "ixBug=".
  const std::string bug = http->ValueAfter("ixBug=");
  http->SetRequest("default.asp", M::kGet);
  http->AddFormField("pg", "pgEditBug");
  http->AddFormField("command", "edit");
  http->AddFormField("ixBug", bug);
  if (!http->Request(true) || !http->ResponseMatches("default.asp", "name=\"OK\"")) return kTrackerUpdateFailed;
  http->SetRequest("default.asp?pre=preSubmitBug", M::kPostMultipart);
  if (!http->IncrementSummaryField("sTitle")) return kTrackerDone;
  // A link to the release-notes edit page marks the bug as closed and returns before the update is
  // posted.
  if (http->ResponseMatches("", "default.asp?pg=pgEditReleaseNotes")) return kTrackerBugClosed;
  for (const char *name : copied) http->CopyInputField(name);
  http->CopyInputField("sEvent");
  for (const char *name : {"ixProject", "ixArea", "ixPersonAssignedTo", "ixCategory", "ixFixFor", "ixPriority"})
    http->CopySelectedField(name);
  for (const char *name : {"sDueDate", "sDueTime", "hrsCurrEstNew", "hrsElapsedNew"}) http->CopyInputField(name);
  if (http->Request(true) && http->ResponseMatches("default.asp", "command=resolve")) return kTrackerDone;
  return kTrackerUpdateFailed;
}

bool SendToTracker(const TrackerJob &job, SendProgress &progress, const SendWarningSink &warn, bool &closedBug) {
  closedBug = false;
  // An unknown mode leaves kTrackerOtherFailure, which is reported like any other failure.
  int code = kTrackerOtherFailure;
  try {
    switch (job.Mode) {
      case 4: code = SendBugzilla(job, progress); break;
      case 5: code = SendFogBugz(job, progress); break;
      case 6: code = SendMantis(job, progress); break;
      default: break;
    }
  } catch (const std::exception &e) {
    // A connection that cannot be opened: the channel fails with its message.
    if (warn) warn(SendWarningKind::WebTracker, e.what());
    return false;
  }
  if (code == kTrackerDone) return true;
  if (code == kTrackerBugClosed) {
    closedBug = true;
    return true;
  }
  // code minus kTrackerOtherFailure indexes FailureTexts, so kTrackerOtherFailure itself picks the
  // first text.
  if (warn) warn(SendWarningKind::WebTracker, job.FailureTexts[code - kTrackerOtherFailure]);
  return false;
}
