/*
 * Finds the effective user's account name in the password database, falls back to USER, and cuts
 * it to 49 characters.
 */
#include "app/LogonName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

QString OperatingSystemUserName() {
  passwd pw{};
  passwd *found = nullptr;
  std::vector<char> buffer(16384);
  QString name;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found)
    name = QString::fromLocal8Bit(found->pw_name);
  else
    name = qEnvironmentVariable("USER");
  return name.left(49);
}
