#pragma once
#include <QString>

// Logon name of the operating-system user running the program (at most 49 characters).
QString OperatingSystemUserName();
