// zeriru-send: the reporter's sending process. It reads one channel's job on its standard input, sends,
// and tells its progress, warnings and result on its standard output (crash/delivery/SendHost.h).
#include <curl/curl.h>

#include <iostream>

#include "crash/delivery/SendHost.h"

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int status = ServeSendJob(std::cin, std::cout);
  curl_global_cleanup();
  return status;
}
