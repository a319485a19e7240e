// Default texts of the 158 slots, stored exactly as the options carry them (CR LF line ends).
#include "crash/capture/ZeriruModuleOptions.h"

// The .invalid top-level domain is reserved in DNS and never resolves to a host.
const char *const kDefaultSmtpFrom = "reporter@localhost.invalid";

// Adjacent literals join into one string, so each line keeps its own CR LF except the last,
// matching how the options carry texts. The <%HTML_TAG%> token is left here as literal text.
const char *const kDefaultHtmlLayout =
    "<html>\r\n"
    "  <head>\r\n"
    "  </head>\r\n"
    "  <body TopMargin=10 LeftMargin=10>\r\n"
    "    <table width=\"100%\" border=\"0\">\r\n"
    "      <tr>\r\n"
    "        <td nowrap>\r\n"
    "          <font face=\"Lucida Console, Courier\" size=\"2\">\r\n"
    "            <%HTML_TAG%>\r\n"
    "          </font>\r\n"
    "        </td>\r\n"
    "      </tr>\r\n"
    "    </table>\r\n"
    "  </body>\r\n"
    "</html>";

// The table is a function-local static, so it is built on the first call under C++'s thread-safe
// static initialization. It does not depend on the order in which other files' globals are
// constructed, and every caller gets the same array.
const std::array<const char *, kZeriruTextCount> &DefaultZeriruTexts() {
  // Each position is a slot number, so inserting or removing an entry shifts every later slot. The
  // list fills slots 0 through 157 as the group comments mark. Slot 153 holds an empty string
  // rather than null, which keeps the later slots aligned. Repeated texts such as ID, Name and &OK
  // are separate slots and change independently. Fewer initializers than kZeriruTextCount would
  // leave trailing null pointers, and more would not compile.
  static const std::array<const char *, kZeriruTextCount> texts = {
      // 0-2 message-box captions
      "Information.", "Question.", "Error.",
      // 3-4 dialog caption, error message
      "Error occurred",
      "An error has occurred during program execution.\r\nPlease read the following information for further details.",
      // 5-16 detailed dialog tabs and headers
      "General", "General Information", "Call Stack", "Call Stack Information", "Modules",
      "Modules Information", "Processes", "Processes Information", "Assembler", "Assembler Information", "CPU",
      "CPU Information",
      // 17-25 buttons and check boxes
      "&OK", "&Terminate", "&Restart", "&Details", "&Help", "&Send this error via Internet",
      "&Attach a Screenshot image", "&Copy to Clipboard", "Go to the Support Page",
      // 26-36 classic dialog
      "The application has encountered a problem. We are sorry for the inconvenience.",
      "Restart application.", "Terminate application.", "Please tell us about this problem.",
      "We have created an error report that you can send to us. We will treat this report as confidential and anonymous.",
      "To see what data the error report contains,", "click here.",
      "What were you doing when the problem happended (optional)?", "Email address (optional):",
      "&Send Error Report", "&Don't Send",
      // 37-43 report: application
      "Application", "Start Date", "Name/Description", "Version Number", "Parameters", "Compilation Date",
      "Up Time",
      // 44-54 report: exception
      "Exception", "Date", "Address", "Module Name", "Module Version", "Type", "Message", "ID", "Count",
      "Status", "Note",
      // 55-60 report: user
      "User", "ID", "Name", "Email", "Company", "Privileges",
      // 61-65 report: active controls
      "Active Controls", "Form Class", "Form Text", "Control Class", "Control Text",
      // 66-77 report: computer
      "Computer", "Name", "Total Memory", "Free Memory", "Total Disk", "Free Disk", "System Up Time",
      "Processor", "Display Mode", "Display DPI", "Video Card", "Printer",
      // 78-83 report: operating system
      "Operating System", "Type", "Build #", "Update", "Language", "Charset",
      // 84-90 report: network
      "Network", "IP Address", "Submask", "Gateway", "DNS 1", "DNS 2", "DHCP",
      // 91 custom data header
      "Custom Information",
      // 92-97 call-stack columns
      "Address", "Module", "Unit", "Class", "Procedure/Method", "Line",
      // 98-104 thread headings
      "Main", "Exception Thread", "Running Thread", "Calling Thread", "ID", "Priority", "Class",
      // 105-109 leak headings
      "Memory Leak", "Data", "Type", "Total size", "Count",
      // 110-122 sending progress
      "Send.", "Message", "Resolving DNS...", "Login...", "Connecting with server...", "Connected with server.",
      "Sending message...", "Message sent.", "Select project...", "Searching...", "Modifying...",
      "Disconnecting...", "Disconnected.",
      // 123-125 reproduce request
      "Request", "Please describe the steps to reproduce the error:", "&OK",
      // 126-132 modules columns
      "Handle", "Name", "Description", "Version", "Size", "Modified", "Path",
      // 133-140 processes columns
      "ID", "Name", "Description", "Version", "Memory", "Priority", "Threads", "Path",
      // 141-143 CPU page
      "Registers", "Stack", "Memory Dump",
      // 144-152 sending results
      "The message was sent successfully.", "Sorry, sending the message didn't work.",
      "These BUG is just closed.\r\nContact the program support to obtain an update.", "Unknown error.",
      "Invalid login request.", "Invalid search request.", "Invalid selection request.",
      "Invalid insert request.", "Invalid modify request.",
      // 153 not used
      "",
      // 154-157 special exceptions
      "Multi Free memory leak.", "Memory Overrun leak.", "The application seems to be frozen.",
      "Invalid email."};
  // The elements point to string literals, which have static storage, so the returned reference
  // and every pointer in it stay valid until the program ends.
  return texts;
}
