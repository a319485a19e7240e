#pragma once
// The computer name as the reporter writes it into file names and reports: the host name cut to
// 15 characters (a 16-character buffer with its terminator), with each of " * / : < > ? \ |
// replaced by "_". Empty when the host name cannot be read.
#include <string>

std::string ComputerName();
