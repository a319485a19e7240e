/*
 * Converts module options to and from line-oriented "Name = value" text. OptionsToText expands the
 * option field list macro to write each stored field through Format, then the freeze flag, each
 * filter, and the text slots. OptionsFromText reads the lines back in order and matches each name
 * against the same macro list, the freeze flag, "Filter" and "Text[n]". ValueParser reads each
 * value from left to right, and Ranged checks numbers against the field's type. A failure on any
 * line raises LineError, which becomes an EConvertError naming the line. BeginUpdate/EndUpdate
 * bracket every setter, and Changed runs on each way out.
 */
#include "crash/writers/OptionsText.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <sstream>
#include <vector>

namespace {

// Backslash, quote, CR, LF and tab get letter escapes. Other control bytes and 0x7F become \xHH,
// so the result stays on one line and ValueParser::String reads back the same bytes. Bytes 0x80
// and above pass unchanged.
std::string Quote(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Five bytes hold a backslash, 'x', two hex digits and the terminator. Two digits
          // suffice because only bytes below 0x20 and 0x7F get here.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Format(const std::string &v, TOptionFormat) { return Quote(v); }
// Hex output goes through unsigned long long and decimal through long long. Thirty-two bytes hold
// the longest 64-bit result of either.
template <class T>
std::string Format(T v, TOptionFormat format) {
  char buffer[32];
  if (format == TOptionFormat::Hex)
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
  else
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
  return buffer;
}

// Carries only the message; OptionsFromText adds the line number when it converts the error.
struct LineError {
  std::string what;
};

// Reads values from one line's right-hand side, left to right.
class ValueParser {
 public:
  // Keeps a reference, not a copy, so the string must outlive the parser. In OptionsFromText,
  // `rest` lives for the whole loop body.
  explicit ValueParser(const std::string &s) : s_(s) {}
  std::string String() {
    Skip();
    if (pos_ >= s_.size() || s_[pos_] != '"') throw LineError{"a quoted string is expected"};
    ++pos_;
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) throw LineError{"unfinished escape"};
      c = s_[pos_++];
      switch (c) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x': {
          // \x needs exactly two hex digits. "\x4" at the end of the text is unfinished, and
          // "\x4g" fails the end check on the next line.
          if (pos_ + 2 > s_.size()) throw LineError{"unfinished escape"};
          unsigned v = 0;
          auto r = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 2, v, 16);
          if (r.ptr != s_.data() + pos_ + 2) throw LineError{"bad \\x escape"};
          out += static_cast<char>(v);
          pos_ += 2;
          break;
        }
        default: out += c;
      }
    }
    if (pos_ >= s_.size()) throw LineError{"unfinished string"};
    ++pos_;
    return out;
  }
  // An optional 0x/0X prefix switches to base 16, so "0x1F" gives 31. An empty field, a value that
  // overflows long long, or a leading '+' all throw "a number is expected".
  long long Number() {
    Skip();
    int base = 10;
    if (s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0) {
      base = 16;
      pos_ += 2;
    }
    long long v = 0;
    auto r = std::from_chars(s_.data() + pos_, s_.data() + s_.size(), v, base);
    if (r.ec != std::errc() || r.ptr == s_.data() + pos_) throw LineError{"a number is expected"};
    pos_ = static_cast<std::size_t>(r.ptr - s_.data());
    return v;
  }
  void Comma() {
    Skip();
    if (pos_ >= s_.size() || s_[pos_] != ',') throw LineError{"',' is expected"};
    ++pos_;
  }
  void End() {
    Skip();
    if (pos_ != s_.size()) throw LineError{"unexpected text after the value"};
  }

 private:
  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  const std::string &s_;
  std::size_t pos_ = 0;
};

// bool accepts only 0 or 1. uint64_t has its own case because numeric_limits<uint64_t>::max() cast
// to long long is -1, which would reject every value. All other types are checked against their
// limits, so 300 for a uint8_t throws.
template <class T>
T Ranged(long long v) {
  if constexpr (std::is_same_v<T, bool>) {
    if (v != 0 && v != 1) throw LineError{"0 or 1 is expected"};
    return v != 0;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    if (v < 0) throw LineError{"the value is out of range"};
    return static_cast<T>(v);
  } else {
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max()))
      throw LineError{"the value is out of range"};
    return static_cast<T>(v);
  }
}

template <class T>
T ParseValue(ValueParser &p) {
  if constexpr (std::is_same_v<T, std::string>)
    return p.String();
  else
    return Ranged<T>(p.Number());
}

// Fields whose names start with RuntimeText are never written. When read, they fall through to
// "unknown option".
bool IsRuntimeOnly(const std::string &name) { return name.rfind("RuntimeText", 0) == 0; }

// Also trims CR, so CRLF text split by getline works. A line of only blanks becomes empty and is
// skipped.
std::string Trim(const std::string &s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

// Each filter is written as its enabled flag, two quoted strings and four numbers, the same order
// the Filter branch of OptionsFromText reads.
std::string OptionsToText(const TZeriruModuleOptions &o, bool allTexts) {
  std::ostringstream out;
#define ZERIRU_PRINT(type, name, def, fmt) \
  if (!IsRuntimeOnly(#name)) out << #name << " = " << Format(o.name(), TOptionFormat::fmt) << "\n";
  ZERIRU_OPTION_FIELDS(ZERIRU_PRINT)
#undef ZERIRU_PRINT
  out << "FreezeEnabled = " << (o.FreezeEnabled() ? 1 : 0) << "\n";
  for (int i = 0; i < o.Filters().Count(); ++i) {
    const auto &f = o.Filters().Item(i);
    out << "Filter = " << (f.Enabled ? 1 : 0) << ", " << Quote(f.ExceptionClass) << ", "
        << Quote(f.ReplacementMessage) << ", " << int(f.ExceptionKind) << ", " << int(f.DialogChoice) << ", "
        << int(f.HandlerChoice) << ", " << int(f.ActionChoice) << "\n";
  }
  const auto &defaults = DefaultZeriruTexts();
  // Slots are compared by index with DefaultZeriruTexts, so reading this output over defaults
  // restores the same texts.
  for (int i = 0; i < kZeriruTextCount; ++i)
    if (allTexts || o.RawText(i) != defaults[static_cast<std::size_t>(i)])
      out << "Text[" << i << "] = " << Quote(o.RawText(i)) << "\n";
  return out.str();
}

// Lines apply in order over the current values, so a later line for a name overwrites an earlier
// one. Filter lines are the exception: they accumulate.
void OptionsFromText(TZeriruModuleOptions &o, const std::string &text) {
  std::istringstream in(text);
  std::string line;
  // Counts every line, blank and comment lines too, so the error names the physical line.
  int number = 0;
  bool filtersCleared = false;
  o.BeginUpdate();
  try {
    while (std::getline(in, line)) {
      ++number;
      const std::string t = Trim(line);
      if (t.empty() || t[0] == '#') continue;
      const auto eq = t.find('=');
      if (eq == std::string::npos) throw LineError{"'name = value' is expected"};
      const std::string name = Trim(t.substr(0, eq));
      const std::string rest = t.substr(eq + 1);
      ValueParser p(rest);
      bool known = false;
// Names match exactly and case-sensitively; the first matching field wins.
#define ZERIRU_PARSE(type, field, def, fmt)            \
  if (!known && name == #field && !IsRuntimeOnly(name)) { \
    o.Set##field(ParseValue<type>(p));                 \
    known = true;                                      \
  }
      ZERIRU_OPTION_FIELDS(ZERIRU_PARSE)
#undef ZERIRU_PARSE
      if (!known && name == "FreezeEnabled") {
        o.SetFreezeEnabled(ParseValue<bool>(p));
        known = true;
      }
      if (!known && name == "Filter") {
        // The file's filters replace the built-in list.
        if (!filtersCleared) o.Filters().Clear();
        filtersCleared = true;
        TZeriruExceptionFilter f;
        f.Enabled = ParseValue<bool>(p);
        p.Comma();
        f.ExceptionClass = p.String();
        p.Comma();
        f.ReplacementMessage = p.String();
        p.Comma();
        f.ExceptionKind = Ranged<std::uint8_t>(p.Number());
        p.Comma();
        f.DialogChoice = Ranged<std::uint8_t>(p.Number());
        p.Comma();
        f.HandlerChoice = Ranged<std::uint8_t>(p.Number());
        p.Comma();
        f.ActionChoice = Ranged<std::uint8_t>(p.Number());
        o.Filters().Add(f);
        known = true;
      }
      if (!known && name.rfind("Text[", 0) == 0 && name.back() == ']') {
        int index = -1;
        // "Text[3]" gives digits "3". "Text[]", "Text[+1]" or "Text[ 3]" fail from_chars or the
        // end check and throw.
        const auto digits = name.substr(5, name.size() - 6);
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || index < 0 ||
            index >= kZeriruTextCount)
          throw LineError{"no text slot " + digits};
        o.SetText(index, p.String());
        known = true;
      }
      if (!known) throw LineError{"unknown option '" + name + "'"};
      // The value must use the whole right-hand side, so "FreezeEnabled = 1 2" fails.
      p.End();
    }
  } catch (const LineError &e) {
    o.EndUpdate();
    o.Changed();
    throw EConvertError("line " + std::to_string(number) + ": " + e.what);
  } catch (...) {
    o.EndUpdate();
    o.Changed();
    throw;
  }
  o.EndUpdate();
  o.Changed();
}
