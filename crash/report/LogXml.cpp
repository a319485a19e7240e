// The XML form of the fault log: one <Log> element per entry, made from the report's numbered
// sections, its tables, the assembler listing and the CPU text.
#include <cctype>
#include <regex>

#include "crash/codecs/EBase64.h"
#include "crash/codecs/EEncrypt.h"
#include "crash/codecs/EXMLBuilder.h"
#include "crash/report/ELogManager.h"

namespace {

// Only CR LF ends a line; a lone LF or CR stays inside it, and a final CR LF gives an empty last
// line.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find("\r\n", start);
    if (at == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, at - start));
    start = at + 2;
  }
}

std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

// "ID=1234" gives "1234"; a field without '=' gives an empty string.
std::string AfterEquals(const std::string &field) {
  const std::size_t eq = field.find('=');
  return eq == std::string::npos ? std::string() : Trim(std::string_view(field).substr(eq + 1));
}

// The value of a General item: ":_" back to ": ", "." lines back to empty lines, and a "." line
// that only opened or closed the value dropped.
std::string GeneralValue(std::vector<std::string> lines) {
  for (auto &line : lines)
    for (std::size_t at = line.find(":_"); at != std::string::npos; at = line.find(":_", at + 2))
      line[at + 1] = ' ';
  if (lines.size() > 1 && lines.front() == ".") lines.erase(lines.begin());
  if (lines.size() > 1 && lines.back() == ".") lines.pop_back();
  std::string value;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) value += "\r\n";
    if (lines[i] != ".") value += lines[i];
  }
  return value;
}

// Matches an item line such as "  1.2 Label: value": two blanks, a digit, and a ": ".
bool IsItemLine(const std::string &line) {
  return line.size() > 3 && line[0] == ' ' && line[1] == ' ' &&
         std::isdigit(static_cast<unsigned char>(line[2])) && line.find(": ") != std::string::npos;
}

// Rebuilds the numbered sections as Group and Line children. A Group is made only when its
// heading's first item appears, so a heading with no items adds nothing. Lines of a value are
// gathered until a blank line, a heading, the next item or the end, and then written by finish.
void AddGeneral(TXMLItem &log, const std::vector<std::string> &lines) {
  TXMLItem &general = log.AddChild("General");
  TXMLItem *group = nullptr;
  std::string heading;
  TXMLItem *item = nullptr;
  std::vector<std::string> value;
  const auto finish = [&] {
    if (item) item->AddAttribute("Value", GeneralValue(value));
    item = nullptr;
    value.clear();
  };
  for (const std::string &line : lines) {
    if (line.empty()) {
      finish();
    } else if (line[0] != ' ') {
      finish();
      if (line.find_first_not_of('-') == std::string::npos) continue;  // the section's rule
      heading = line.back() == ':' ? line.substr(0, line.size() - 1) : line;
      group = nullptr;
    } else if (IsItemLine(line)) {
      finish();
      // The first blank after the number ends the ID; the label lies between it and ": ", with
      // Render's alignment padding trimmed away.
      const std::size_t idEnd = line.find(' ', 2);
      const std::size_t colon = line.find(": ");
      const std::string id = line.substr(2, idEnd - 2);
      if (!group) {
        group = &general.AddChild("Group");
        // The group's ID is the section part of the first item's ID: "3.1" gives "3".
        group->AddAttribute("ID", id.substr(0, id.find('.')));
        group->AddAttribute("Label", heading);
      }
      item = &group->AddChild("Line");
      item->AddAttribute("ID", id);
      item->AddAttribute("Label", idEnd < colon ? Trim(line.substr(idEnd, colon - idEnd)) : "");
      value.push_back(line.substr(colon + 2));
    } else if (item) {
      // Trimming removes both the one-blank indent and Render's alignment padding.
      value.push_back(Trim(line));
    }
  }
  finish();
}

// "| a | b |" gives {"a", "b"}; text after the last '|' is dropped.
std::vector<std::string> Fields(const std::string &row) {
  std::vector<std::string> fields;
  std::size_t start = 1;  // after the leading "|"
  for (;;) {
    const std::size_t bar = row.find('|', start);
    if (bar == std::string::npos) break;
    fields.push_back(Trim(std::string_view(row).substr(start, bar - start)));
    start = bar + 1;
  }
  return fields;
}

bool Printable(const std::string &text) {
  for (unsigned char c : text)
    if (c < 32 || c >= 127) return false;  // a wrong password gives bytes of every value
  return true;
}

// The leading '?' is only stripped here; the text is then Base64-decoded and deciphered in place.
std::string DecipherName(std::string text, const TCipherKey &key) {
  if (!text.empty() && text[0] == '?') text.erase(0, 1);
  std::string bytes = DecodeBase64(text);
  Decipher(key, bytes.data(), bytes.size());
  return bytes;
}

// f holds address, module, unit, class, procedure and line. Names are deciphered only when the
// unit starts with '?' and a password is given.
void AddStackLine(TXMLItem &parent, const std::vector<std::string> &f,
                  const std::string &password) {
  std::string unit = f[2], cls = f[3], proc = f[4];
  if (!unit.empty() && unit[0] == '?' && !password.empty()) {
    std::string encoded = unit.substr(1);
    char marker = 0;
    // Base64 comes in groups of four characters, so a language mark shows as one extra.
    if (encoded.size() % 4 == 1) marker = encoded[0], encoded.erase(0, 1);
    const TCipherKey key = CipherKey(password);
    std::string u = DecipherName(encoded, key), c = DecipherName(cls, key),
                p = DecipherName(proc, key);
    // If any of the three deciphered names has a byte outside 32..126, the encoded texts are kept
    // as they are.
    if (Printable(u) && Printable(c) && Printable(p)) {
      if (u.find('.') == std::string::npos)
        u += marker == 'p' ? fault_log::kUnitSourceExtension : fault_log::kOtherSourceExtension;
      const std::size_t dot = p.find('.');
      // A dotted procedure holds its class: "TFoo.Bar" gives class "TFoo" and procedure "Bar".
      if (dot != std::string::npos) c = p.substr(0, dot), p = p.substr(dot + 1);
      unit = u, cls = c, proc = p;
    }
  }
  if (!proc.empty() && proc[0] == '@') proc[0] = '_';
  std::string number = f[5], offset;
  const std::size_t open = number.find('[');
  // "120[4]" gives Number "120" and Offset "4"; with no '[' the offset is empty, and with no ']'
  // it runs to the end.
  if (open != std::string::npos) {
    const std::size_t close = number.find(']', open);
    offset =
        number.substr(open + 1, (close == std::string::npos ? number.size() : close) - open - 1);
    number.erase(open);
  }
  TXMLItem &line = parent.AddChild("Line");
  line.AddAttribute("Address", f[0]);
  line.AddAttribute("Module", f[1]);
  line.AddAttribute("Unit", unit);
  line.AddAttribute("Class", cls);
  line.AddAttribute("Procedure", proc);
  line.AddAttribute("Number", Trim(number));
  line.AddAttribute("Offset", offset);
}

// Rows with six or more fields are stack lines and go under the current group. Rows with fewer
// fields are headers, and an empty first field marks a separator. A header becomes ExceptionThread
// when it is the first, RunningThread right after a separator, and otherwise a CallingThread
// nested under the last top-level group.
void AddCallStack(TXMLItem &log, const std::vector<std::string> &rows, bool oldLog,
                  const std::string &password) {
  TXMLItem &stack = log.AddChild("CallStack");
  TXMLItem *top = nullptr, *current = nullptr;
  bool first = true, newTop = false;
  // Old logs get an ExceptionThread from the start; lines before any header land in it, and the
  // first header then nests under it as a CallingThread.
  if (oldLog) top = current = &stack.AddChild("ExceptionThread"), first = false;
  for (std::size_t r = 1; r < rows.size(); ++r) {  // row 0 holds the column labels
    const std::string &row = rows[r];
    // Rule rows inside the table carry no data.
    if (row.rfind("|-", 0) == 0) continue;
    const std::vector<std::string> f = Fields(row);
    if (f.size() >= 6) {
      // Stack lines before any header go straight under CallStack.
      AddStackLine(current ? *current : stack, f, password);
      continue;
    }
    if (f.empty() || f[0].empty()) {
      newTop = true;
      continue;
    }
    // "*Exception Thread: ID=1; Priority=0; Class=TWorker; [Main]": the kind, then ";" fields.
    const std::string &title = f[0];
    const std::size_t colon = title.find(':');
    std::vector<std::string> parts{title.substr(0, colon)};
    // "Exception Thread: ID=1; Priority=0; Class=TWorker; [Main]" gives the kind plus four ';'
    // parts, read in order as ID, priority, class and the main mark.
    if (colon != std::string::npos)
      for (std::size_t start = colon + 1;;) {
        const std::size_t semi = title.find(';', start);
        parts.push_back(
            title.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
      }
    TXMLItem *group;
    if (first || newTop || !top) {
      group = top = &stack.AddChild(first ? "ExceptionThread" : "RunningThread");
    } else {
      group = &top->AddChild("CallingThread");
    }
    first = newTop = false;
    current = group;
    group->AddAttribute("ID", parts.size() > 1 ? AfterEquals(parts[1]) : "");
    group->AddAttribute("Priority", parts.size() > 2 ? AfterEquals(parts[2]) : "");
    group->AddAttribute("Class", parts.size() > 3 ? AfterEquals(parts[3]) : "");
    // MainThread is "True" whenever a fifth part exists, whatever it says.
    group->AddAttribute("MainThread", parts.size() >= 5 ? "True" : "False");
  }
}

void AddTableRows(TXMLItem &parent, const char *element, const std::vector<std::string> &rows,
                  const std::vector<const char *> &columns) {
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].rfind("|-", 0) == 0) continue;
    const std::vector<std::string> f = Fields(rows[r]);
    // Rows with fewer fields than columns are skipped; extra fields are ignored.
    if (f.size() < columns.size()) continue;
    TXMLItem &item = parent.AddChild(element);
    for (std::size_t c = 0; c < columns.size(); ++c) item.AddAttribute(columns[c], f[c]);
  }
}

// The lines after the tables: the assembler listing and the CPU text. Their shapes are told apart
// by their form rather than by fixed columns, so 8- and 16-digit addresses read alike.
void AddListingAndCpu(TXMLItem &log, const std::vector<std::string> &lines) {
  // Each line is tried as a dump, then as registers, then as an instruction; the first match wins,
  // and a line matching none and not starting with ';' adds nothing.
  static const std::regex instruction(R"(^([0-9A-F]{8,16})  (.*)$)");
  static const std::regex registers(
      R"(^([A-Z][A-Z0-9]{1,3}) *: +(\S+)\s+([A-Z][A-Z0-9]{1,3}) *: +(\S+)\s*$)");
  static const std::regex dump(
      R"(^([0-9A-F]{8,16}): ([0-9A-F]{8,16})   ([0-9A-F]{8,16}): ((?:[0-9A-F]{2} ){15}[0-9A-F]{2})  (.{16})$)");
  TXMLItem &assembler = log.AddChild("Assembler");
  TXMLItem &cpu = log.AddChild("CPU");
  TXMLItem &regs = cpu.AddChild("Registers");
  TXMLItem &stack = cpu.AddChild("Stack");
  TXMLItem &memory = cpu.AddChild("MemoryDump");
  std::smatch m;
  for (const std::string &line : lines) {
    // A dump line carries a stack slot on its left and 16 memory bytes with their characters on
    // its right, so it feeds both Stack and MemoryDump.
    if (std::regex_match(line, m, dump)) {
      TXMLItem &s = stack.AddChild("Line");
      s.AddAttribute("Address", m[1].str());
      s.AddAttribute("Value", m[2].str());
      TXMLItem &d = memory.AddChild("Line");
      d.AddAttribute("Address", m[3].str());
      d.AddAttribute("Bytes", m[4].str());
      d.AddAttribute("Chars", m[5].str());
    } else if (std::regex_match(line, m, registers)) {
      // A registers line holds two name and value pairs, each added as an attribute named after
      // the register.
      regs.AddAttribute(m[1].str(), m[2].str());
      regs.AddAttribute(m[3].str(), m[4].str());
    } else if (std::regex_match(line, m, instruction)) {
      const std::string rest = m[2].str();
      const std::size_t semi = rest.find(';');
      TXMLItem &l = assembler.AddChild("Line");
      l.AddAttribute("Address", m[1].str());
      l.AddAttribute("Command", Trim(rest.substr(0, semi)));
      l.AddAttribute("Comment", semi == std::string::npos ? "" : Trim(rest.substr(semi + 1)));
    } else if (!line.empty() && line[0] == ';') {
      TXMLItem &l = assembler.AddChild("Line");
      l.AddAttribute("Address", "");
      l.AddAttribute("Command", "");
      l.AddAttribute("Comment", Trim(line.substr(1)));
    }
  }
}

void AddEntry(TXMLItem &doc, const std::string &entry, const std::string &password) {
  // Trailing empty lines, including the one left by a final CR LF, are removed so they do not
  // count as content.
  std::vector<std::string> lines = Lines(entry);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The version is whatever follows the first line's tenth character; a first line of 10
  // characters or fewer gives an empty version.
  const std::string version = !lines.empty() && lines[0].size() > 10 ? lines[0].substr(10) : "";
  const bool oldLog = fault_log::VersionBefore(version, "5.0");
  TXMLItem &log = doc.AddChild("Log");
  log.AddAttribute("Version", version);

  // Tables: runs of "|" lines. The first is the call stack; the modules and processes tables are
  // told by their column counts.
  std::vector<std::vector<std::string>> tables;
  // Without any table, the General part runs to two lines before the end, and the listing part is
  // empty.
  std::size_t firstTable = lines.size(), afterTables = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] != '|') continue;
    if (tables.empty()) firstTable = i;
    // The column labels, their rule, then the rows up to the closing rule.
    std::vector<std::string> rows;
    const auto isRow = [&](std::size_t k) {
      return k < lines.size() && !lines[k].empty() && lines[k][0] == '|';
    };
    const auto isRule = [&](std::size_t k) {
      return k < lines.size() && !lines[k].empty() &&
             lines[k].find_first_not_of('-') == std::string::npos;
    };
    while (isRow(i)) rows.push_back(lines[i++]);
    // A run of '|' lines, a line of dashes only, then more '|' lines form one table; without the
    // dashes, the first run is the whole table.
    if (isRule(i) && isRow(i + 1)) {
      ++i;
      while (isRow(i)) rows.push_back(lines[i++]);
    }
    tables.push_back(std::move(rows));
    // Ends up just past the last table, where the assembler listing and CPU text begin.
    afterTables = i;
  }

  // General: from the third line up to the table's heading line (the line before its rule).
  std::size_t generalEnd = firstTable >= 2 ? firstTable - 2 : 0;
  std::vector<std::string> general;
  for (std::size_t i = 2; i < generalEnd; ++i) general.push_back(lines[i]);
  while (!general.empty() && Trim(general.back()).empty()) general.pop_back();
  AddGeneral(log, general);

  AddCallStack(log, tables.empty() ? std::vector<std::string>{} : tables[0], oldLog, password);
  TXMLItem &modules = log.AddChild("Modules");
  TXMLItem &processes = log.AddChild("Processes");
  for (std::size_t t = 1; t < tables.size(); ++t) {
    const std::size_t columns = tables[t].empty() ? 0 : Fields(tables[t][0]).size();
    // Tables after the first are told apart by the field count of their label row: 7 for modules,
    // 8 for processes; any other count is ignored.
    if (columns == 7)
      AddTableRows(modules, "Module", tables[t],
                   {"Handle", "Name", "Description", "Version", "Size", "Modified", "Path"});
    else if (columns == 8)
      AddTableRows(
          processes, "Process", tables[t],
          {"ID", "Name", "Description", "Version", "Memory", "Priority", "Threads", "Path"});
  }
  AddListingAndCpu(
      log, std::vector<std::string>(lines.begin() + static_cast<long>(afterTables), lines.end()));
  // The element name is used exactly as the XML readers expect it; old logs always get an empty
  // one.
  if (oldLog) log.AddChild("HoToReproduce").AddAttribute("Text", "");
}

}  // namespace

// Each entry is built under its own temporary Doc, and only its Log child is rendered with a
// two-blank indent. All entries sit inside one hand-written Doc element, and Password deciphers
// encrypted stack names in every entry.
std::string TLogFile::XmlText() const {
  std::string xml = "<Doc>\r\n";
  for (const auto &entry : entries_) {
    TXMLItems holder;
    TXMLItem &doc = holder.Add("Doc");
    AddEntry(doc, entry, Password);
    doc.Children[0].Indent = "  ";
    xml += doc.Children[0].Render();
  }
  xml += "</Doc>\r\n";
  return xml;
}
