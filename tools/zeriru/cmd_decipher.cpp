// zeriru decipher PASSWORD BASE64TEXT: reads an enciphered debug name of a report. The text may be
// given as the report shows it: "?" + Base64 for a class or procedure, "?p" + Base64 for a unit.
#include <cstdio>
#include <string>

#include "crash/codecs/EBase64.h"
#include "crash/codecs/EEncrypt.h"
#include "tools/zeriru/Command.h"

namespace {

int Run(const zeriru_tool::CommandArgs &args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zeriru decipher PASSWORD BASE64TEXT\n");
    return 2;
  }
  std::string text = args[1];
  if (!text.empty() && text[0] == '?') {
    text.erase(0, 1);
    // Base64 text has a length that is a multiple of 4, so a unit's extra "p" shows.
    if (text.size() % 4 == 1 && text[0] == 'p') text.erase(0, 1);
  }
  if (text.empty() || text.size() % 4 != 0) {
    std::fprintf(stderr,
                 "zeriru decipher: not a Base64 text (its length is not a multiple of 4)\n");
    return 1;
  }
  if (!IsBase64(text)) {
    std::fprintf(stderr, "zeriru decipher: not a Base64 text (characters outside its alphabet)\n");
    return 1;
  }
  std::string bytes = DecodeBase64(text);
  Decipher(CipherKey(args[0]), bytes.data(), bytes.size());
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

const zeriru_tool::ZeriruCommand command("decipher", "PASSWORD BASE64TEXT",
                                         "decipher an enciphered name of a report", Run);

}  // namespace
