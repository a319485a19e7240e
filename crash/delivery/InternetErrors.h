#pragma once
// The internet error codes the web channel reports (the 120xx numbers of the platform the reporter
// came from), their messages, and how libcurl's errors map onto them.
#include <string>

// The message of a code of the table; empty for a code it does not hold.
std::string InternetErrorMessage(int code);
// The code for a libcurl result (CURLcode as int); 0 for success.
int InternetErrorCode(int curlCode);
