#pragma once
// The exception identifier: what tells a repeat of an exception in the fault log.
#include <string>

class TZeriruStackList;

// The text the identifier is computed from: the class name, then unit, class, procedure and line
// offset of every fully resolved entry of the first entry's thread. Lines are left out, so an edit
// elsewhere in a file does not make an old fault new.
std::string ExceptionIdentifierText(const std::string &exceptionClassName, const TZeriruStackList &stack);
// Its CRC-16/XMODEM as 4 upper-case hexadecimal digits.
std::string ExceptionIdentifier(const std::string &exceptionClassName, const TZeriruStackList &stack);
