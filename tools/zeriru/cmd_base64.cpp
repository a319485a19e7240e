// zeriru base64 [--decode] < IN: Base64 of standard input on one line, or the bytes it decodes to.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "crash/codecs/EBase64.h"
#include "tools/zeriru/Command.h"

namespace {

int Run(const zeriru_tool::CommandArgs &args) {
  const bool decode = args.size() == 1 && (args[0] == "--decode" || args[0] == "-d");
  if (!args.empty() && !decode) {
    std::fprintf(stderr, "usage: zeriru base64 [--decode] < IN\n");
    return 2;
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (!decode) {
    std::printf("%s\n", EncodeBase64(input).c_str());
    return 0;
  }
  // Line breaks and blanks of a pasted text are not part of the encoding.
  std::erase_if(input, [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
  if (input.empty()) return 0;
  if (input.size() % 4 != 0) {
    std::fprintf(stderr, "zeriru base64: the text's length is not a multiple of 4\n");
    return 1;
  }
  if (!IsBase64(input)) {
    std::fprintf(stderr, "zeriru base64: the text holds characters that are not Base64\n");
    return 1;
  }
  const std::string bytes = DecodeBase64(input);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return 0;
}

const zeriru_tool::ZeriruCommand command("base64", "[--decode] < IN",
                                         "Base64 of standard input, or decode it", Run);

}  // namespace
