// zeriru log FILE [--xml OUT|-] [--password PW]: the entries of a fault log, one line each
// (identifier, count, date, type, message, separated by tabs; line breaks of a message shown as " /
// "), or its XML export written to OUT. The password deciphers enciphered call-stack names in the
// XML.
#include <cstdio>
#include <filesystem>
#include <string>

#include "crash/report/ELogManager.h"
#include "tools/zeriru/Command.h"

namespace {

std::string OneLine(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 3))
    text.replace(at, 2, " / ");
  for (char &c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

void Print(const TLogFile &log);

int Run(const zeriru_tool::CommandArgs &args) {
  std::string file, xml, password;
  bool bad = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--xml" && i + 1 < args.size())
      xml = args[++i];
    else if (args[i] == "--password" && i + 1 < args.size())
      password = args[++i];
    else if (file.empty() && args[i].rfind("--", 0) != 0)
      file = args[i];
    else
      bad = true;
  }
  if (bad || file.empty()) {
    std::fprintf(stderr, "usage: zeriru log FILE [--xml OUT] [--password PASSWORD]\n");
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    std::fprintf(stderr, "zeriru log: no file \"%s\"\n", file.c_str());
    return 1;
  }
  try {
    TLogFile log(file, true);
    if (log.Count() == 0 && std::filesystem::file_size(file, ec) > 0) {
      std::fprintf(stderr, "zeriru log: \"%s\" is not a fault log\n", file.c_str());
      return 1;
    }
    if (!xml.empty()) {
      log.Password = password;
      if (xml == "-") {
        const std::string text = log.XmlText();
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
      }
      log.ExportXml(xml);
      return 0;
    }
    Print(log);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zeriru log: %s\n", e.what());
    return 1;
  }
  return 0;
}

void Print(const TLogFile &log) {
  for (int i = 0; i < log.Count(); ++i) {
    std::printf("%s\t%s\t%s\t%s\t%s\n", log.GetItem("2.7", i).c_str(),
                log.GetItem("2.8", i).c_str(), log.GetItem("2.1", i).c_str(),
                log.GetItem("2.5", i).c_str(), OneLine(log.GetItem("2.6", i)).c_str());
  }
}

const zeriru_tool::ZeriruCommand command("log", "FILE [--xml OUT] [--password PW]",
                                         "print a fault log's entries, or write its XML export",
                                         Run);

}  // namespace
