/*
 * Translates libcurl results into the 120xx internet error codes the web channel reports, and
 * gives each code its English message. InternetErrorCode folds a CURLcode into one of those codes,
 * and InternetErrorMessage looks a code up in a fixed table. The two share only the numbers: every
 * nonzero code the switch can return has a row in kMessages, so a mapped failure always has a
 * message.
 */
#include "crash/delivery/InternetErrors.h"

#include <curl/curl.h>

#include <utility>

namespace {

// Pairs of code and message, searched from the start. Each code appears once, so the first match
// is the only match and the order of the rows carries no meaning.
const std::pair<int, const char *> kMessages[] = {
    {12002, "The request has timed out."},
    {12003, "An extended error was returned from the server."},
    {12004, "An internal error has occurred."},
    {12005, "The URL is invalid."},
    {12006, "The URL scheme could not be recognized, or is not supported."},
    {12007, "The server name could not be resolved."},
    {12013, "The request to connect and log on to an FTP server could not be completed because the supplied user name is incorrect."},
    {12014, "The request to connect and log on to an FTP server could not be completed because the supplied password is incorrect."},
    {12015, "The request to connect to and log on to an FTP server failed."},
    {12016, "The requested operation is invalid."},
    {12020, "The request cannot be made via a proxy."},
    {12028, "The requested item could not be located."},
    {12029, "The attempt to connect to the server failed."},
    {12030, "The connection with the server has been terminated."},
    {12031, "The connection with the server has been reset."},
    {12033, "The request to the proxy was invalid."},
    {12037, "The date of the server's SSL certificate is bad: the certificate has expired."},
    {12038, "The common name (host name field) of the server's SSL certificate is incorrect."},
    {12039, "The connection is moving from a non-SSL to an SSL connection because of a redirect."},
    {12040, "The connection is moving from an SSL to a non-SSL connection because of a redirect."},
    {12041, "The content is not entirely secure: some of it may have come from unsecured servers."},
    {12042, "Several lines of text are being posted and changed on a server that is not secure."},
    {12043, "Data is being posted to a server that is not secure."},
    {12044, "The server is requesting client authentication."},
    {12045, "The certificate authority that generated the server's certificate is unknown."},
    {12052, "The data being submitted to an SSL connection is being redirected to a non-SSL connection."},
    {12055, "The SSL certificate contains errors."},
    {12111, "The FTP operation was not completed because the session was aborted."},
    {12112, "Passive mode is not available on the FTP server."},
    {12133, "The end of the data has been reached."},
    {12150, "The requested header could not be located."},
    {12151, "The server did not return any headers."},
    {12152, "The server response could not be parsed."},
    {12153, "The supplied header is invalid."},
    {12160, "The request was not redirected."},
    {12161, "The cookie needs confirmation."},
    {12162, "The cookie was rejected by the server."},
    {12163, "The Internet connection has been lost."},
    {12164, "The Web site or server indicated is unreachable."},
    {12165, "The designated proxy server cannot be reached."},
    {12166, "There was an error in the automatic proxy configuration script."},
    {12167, "The automatic proxy configuration script could not be downloaded."},
    {12168, "The redirection requires user confirmation."},
    {12169, "The SSL certificate is invalid."},
    {12170, "The SSL certificate was revoked."},
    {12171, "The function failed due to a security check."},
};

}  // namespace

// Any code without a row, such as 0 for success or a number from elsewhere, gives an empty string.
std::string InternetErrorMessage(int code) {
  for (const auto &[number, text] : kMessages)
    if (number == code) return text;
  return {};
}

// Several libcurl results can share one code. For example, CURLE_SSL_CERTPROBLEM and
// CURLE_SSL_CACERT_BADFILE both become 12169, the invalid-certificate message. The int is cast
// back to CURLcode, so a value outside the enum still lands in default.
int InternetErrorCode(int curlCode) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK: return 0;
    case CURLE_OPERATION_TIMEDOUT: return 12002;
    case CURLE_URL_MALFORMAT: return 12005;
    case CURLE_UNSUPPORTED_PROTOCOL: return 12006;
    case CURLE_COULDNT_RESOLVE_HOST: return 12007;
    case CURLE_COULDNT_RESOLVE_PROXY: return 12165;
    case CURLE_COULDNT_CONNECT: return 12029;
    case CURLE_LOGIN_DENIED: return 12015;
    // Refusals by a server that was reached, from denied access to a failed upload or FTP command,
    // all become 12003, the extended server error.
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_COULDNT_RETR_FILE: return 12003;
    // FTP passive-mode and data-connection failures are all reported as 12112, passive mode not
    // available.
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED: return 12112;
    case CURLE_SEND_ERROR: return 12030;
    case CURLE_RECV_ERROR: return 12031;
    // An empty reply and a malformed one both count as a server response that could not be parsed.
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return 12152;
    case CURLE_PEER_FAILED_VERIFICATION: return 12045;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return 12169;
    case CURLE_TOO_MANY_REDIRECTS: return 12160;
    case CURLE_ABORTED_BY_CALLBACK: return 12016;
    // Any libcurl result not named above becomes 12004, the internal error, which has a row in the
    // table.
    default: return 12004;
  }
}
