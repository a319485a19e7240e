/*
 * Builds the text that tells a repeated exception: the class name plus unit, class, procedure and
 * line offset of each line-kind entry on the first entry's thread, hashed by Crc16Hex.
 */
#include "crash/report/ExceptionIdentifier.h"

#include "crash/capture/ZeriruStackList.h"
#include "crash/codecs/EHash.h"

std::string ExceptionIdentifierText(const std::string &exceptionClassName, const TZeriruStackList &stack) {
  std::string text = exceptionClassName;
  // An empty stack gives the class name alone and keeps Item(0) from being read.
  if (stack.Count() == 0) return text;
  const auto threadId = stack.Item(0).ThreadId;
  for (const auto &entry : stack) {
    if (entry.Kind != kEntryLine || entry.ThreadId != threadId) continue;
    // The four fields are joined with no separator, so only their concatenation reaches the hash.
    text += entry.UnitName + entry.ClassName + entry.ProcedureName + std::to_string(entry.LineOffset);
  }
  return text;
}

std::string ExceptionIdentifier(const std::string &exceptionClassName, const TZeriruStackList &stack) {
  return Crc16Hex(ExceptionIdentifierText(exceptionClassName, stack));
}
