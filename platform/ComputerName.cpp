/*
 * Reads the host name and keeps its first 15 bytes, mapping characters unfit for file names to
 * underscores.
 */
#include "platform/ComputerName.h"

#include <unistd.h>

#include <climits>
#include <cstring>

std::string ComputerName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  std::string name(host, ::strnlen(host, 15));
  for (char &c : name)
    if (std::strchr("\"*/:<>?\\|", c) && c != '\0') c = '_';
  return name;
}
