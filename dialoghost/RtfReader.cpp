/*
 * Reads a subset of rich text into a QTextDocument in one pass. Run walks the input: braces push
 * and pop CharState copies, backslashes go to ControlWord, and other bytes are decoded as
 * Windows-1252. ControlWord reads a word and an optional number for Apply, while Character routes
 * each character by destination. Running text collects in pending_, and Flush writes it with the
 * current format before any change of format, paragraph or group. Font and colour table entries
 * fill fonts_ and colours_, which CharFormat looks up.
 */
#include "dialoghost/RtfReader.h"

#include <QColor>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace {

// Deeper groups are still counted in depth_, but no more states are saved for them.
constexpr int kMaxGroupDepth = 256;
constexpr int kMaxControlWordLength = 32;
// Digits past the tenth are read but ignored, so the value fits a long.
constexpr int kMaxParameterDigits = 10;

enum class Destination { Text, FontTable, ColourTable, Skip };

// Saved on '{' and restored on '}', so formatting set inside a group ends with it; 24 half points
// make 12 points.
struct CharState {
  int font = 0;
  int halfPoints = 24;
  int colour = 0;
  bool bold = false;
  int unicodeSkip = 1;
  Destination destination = Destination::Text;
  bool ignorable = false;  // "\*" seen: an unknown destination in this group is skipped
};

// Windows-1252 characters 0x80..0x9F; the rest of the code page is Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

QChar FromCp1252(unsigned char byte) {
  // Bytes 0x80 to 0x9F go through the table; every other byte maps to the same code point.
  return byte >= 0x80 && byte < 0xA0 ? QChar(kCp1252High[byte - 0x80]) : QChar(byte);
}

bool IsSkippedDestination(const std::string &word) {
  static const char *const kSkipped[] = {"stylesheet", "info",      "pict",       "header",     "footer",
                                         "headerl",    "headerr",   "footerl",    "footerr",    "object",
                                         "listtable",  "listoverridetable", "revtbl", "generator", "themedata",
                                         "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "rsidtbl",
                                         "filetbl",    "footnote",  "field",      "fldinst",    "bkmkstart",
                                         "bkmkend",    "shp",       "nonshppict"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

class Reader {
 public:
  Reader(const std::string &input, QTextDocument &document) : in_(input), doc_(document), cursor_(&document) {}

  bool Run() {
    doc_.clear();
    cursor_ = QTextCursor(&doc_);
    cursor_.setBlockFormat(QTextBlockFormat());
    // Without the "{\rtf" prefix the document stays cleared and false is returned.
    if (in_.compare(0, 5, "{\\rtf") != 0) return false;
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        // Pending text is flushed first so it keeps the outer group's format.
        Flush();
        if (depth_ < kMaxGroupDepth) stack_.push_back(state_);
        ++depth_;
        // "\*" marks only the group that it opens.
        state_.ignorable = false;
      } else if (c == '}') {
        ++pos_;
        EndGroup();
        // Parsing stops when the outermost group closes; anything after it is ignored.
        if (depth_ == 0) break;
      } else if (c == '\\') {
        ++pos_;
        if (!ControlWord()) break;
      } else if (c == '\r' || c == '\n') {
        // Raw line breaks are dropped; only "\par", "\line" or a backslash before a line break
        // starts a paragraph.
        ++pos_;
      } else {
        ++pos_;
        Character(c == '\t' ? QChar('\t') : FromCp1252(static_cast<unsigned char>(c)));
      }
    }
    Flush();
    // True only when every group was closed and nothing was broken.
    return depth_ == 0 && !broken_;
  }

 private:
  void EndGroup() {
    Flush();
    // A font entry without its closing ';' is stored when its group ends.
    if (state_.destination == Destination::FontTable && !fontName_.isEmpty()) EndFontEntry();
    if (depth_ == 0) {
      // A '}' with no group open marks the input broken.
      broken_ = true;
      return;
    }
    --depth_;
    // States are restored only for groups that saved one, so a group beyond the depth limit keeps
    // the current state.
    if (depth_ < kMaxGroupDepth && !stack_.empty()) {
      state_ = stack_.back();
      stack_.pop_back();
    }
  }

  // Reads what follows a backslash; false when the input ends inside it.
  bool ControlWord() {
    // A backslash as the last byte ends the parse as broken.
    if (pos_ >= in_.size()) return broken_ = true, false;
    const char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      switch (c) {
        case '\\': case '{': case '}': Character(QChar(c)); break;
        case '~': Character(QChar(0x00A0)); break;
        case '_': Character(QChar(0x2011)); break;
        case '*': state_.ignorable = true; break;
        case '\'': {
          // "\'e9" gives byte 0xE9, which is U+00E9; a pair that is not hex is consumed and
          // dropped.
          if (pos_ + 2 > in_.size()) return broken_ = true, false;
          const std::string hex = in_.substr(pos_, 2);
          pos_ += 2;
          if (std::isxdigit(static_cast<unsigned char>(hex[0])) && std::isxdigit(static_cast<unsigned char>(hex[1])))
            Character(FromCp1252(static_cast<unsigned char>(std::stoi(hex, nullptr, 16))));
          break;
        }
        case '\r': case '\n': Paragraph(); break;  // a backslash before a line break is "\par"
        default: break;
      }
      return true;
    }
    std::string word;
    // Only the first 32 letters are kept; the next loop skips the rest of a longer word.
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && word.size() < kMaxControlWordLength)
      word += in_[pos_++];
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    std::optional<long> parameter;
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-') negative = true, ++pos_;
    if (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
      long value = 0;
      int digits = 0;
      while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
        if (digits++ < kMaxParameterDigits) value = value * 10 + (in_[pos_] - '0');
        ++pos_;
      }
      parameter = negative ? -value : value;
    }
    // One space after a control word is its delimiter and is consumed.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    Apply(word, parameter);
    return true;
  }

  void Apply(const std::string &word, std::optional<long> p) {
    // A word without a number counts as 1, so "\b" turns bold on and "\b0" turns it off.
    const long value = p.value_or(1);
    // Any other word ends a pending skip of substitute characters.
    if (word != "u") skipChars_ = 0;
    auto changeFormat = [&](auto change) {
      Flush();
      change();
    };
    if (word == "fonttbl") {
      state_.destination = Destination::FontTable;
    } else if (word == "colortbl") {
      state_.destination = Destination::ColourTable;
      colours_.clear();
    } else if (IsSkippedDestination(word) || (state_.ignorable && state_.destination == Destination::Text &&
                                              !IsKnownWord(word))) {
      state_.destination = Destination::Skip;
    } else if (state_.destination == Destination::ColourTable) {
      if (word == "red") red_ = Clamp(value, 0, 255);
      else if (word == "green") green_ = Clamp(value, 0, 255);
      else if (word == "blue") blue_ = Clamp(value, 0, 255);
    } else if (state_.destination == Destination::FontTable) {
      if (word == "f") fontNumber_ = static_cast<int>(value);
    } else if (state_.destination == Destination::Skip) {
      // skipped with its group
    } else if (word == "par" || word == "line") {
      Paragraph();
    } else if (word == "pard") {
      Flush();
      tabStops_.clear();
      cursor_.setBlockFormat(BlockFormat());
    } else if (word == "tx") {
      Flush();
      // Twips; the screen's 96 dots per inch make 15 twips a pixel.
      tabStops_.push_back(std::max(0L, p.value_or(0)) / 15.0);
      cursor_.setBlockFormat(BlockFormat());
    } else if (word == "tab") {
      Character(QChar('\t'));
    } else if (word == "cf") {
      changeFormat([&] { state_.colour = static_cast<int>(p.value_or(0)); });
    } else if (word == "b") {
      changeFormat([&] { state_.bold = value != 0; });
    } else if (word == "f") {
      changeFormat([&] { state_.font = static_cast<int>(p.value_or(0)); });
    } else if (word == "fs") {
      // Clamped to 2..3276 half points, that is 1 to 1638 points.
      changeFormat([&] { state_.halfPoints = Clamp(p.value_or(24), 2, 3276); });
    } else if (word == "plain") {
      changeFormat([&] {
        state_.bold = false;
        state_.colour = 0;
        state_.halfPoints = 24;
        state_.font = 0;
      });
    } else if (word == "uc") {
      state_.unicodeSkip = Clamp(value, 0, 10);
    } else if (word == "u") {
      long unit = p.value_or(0);
      if (unit < 0) unit += 65536;
      Character(QChar(static_cast<char16_t>(Clamp(unit, 0, 65535))), true);
      // The next unicodeSkip characters (1 by default) are the substitutes and are dropped.
      skipChars_ = state_.unicodeSkip;
    } else if (word == "emdash") {
      Character(QChar(0x2014));
    } else if (word == "endash") {
      Character(QChar(0x2013));
    } else if (word == "bullet") {
      Character(QChar(0x2022));
    }
  }

  static bool IsKnownWord(const std::string &word) {
    static const char *const kKnown[] = {"par", "pard", "tx", "tab", "cf", "b", "f", "fs", "plain", "uc", "u"};
    return std::find(std::begin(kKnown), std::end(kKnown), word) != std::end(kKnown);
  }

  static int Clamp(long value, long low, long high) { return static_cast<int>(std::clamp(value, low, high)); }

  // fromUnicode: the character of a "\uN", after which the substitute characters are skipped.
  void Character(QChar c, bool fromUnicode = false) {
    // Escaped characters also use up the skip count.
    if (!fromUnicode && skipChars_ > 0) {
      --skipChars_;
      return;
    }
    switch (state_.destination) {
      case Destination::Text: pending_ += c; break;
      case Destination::FontTable:
        if (c == ';') EndFontEntry();
        else fontName_ += c;
        break;
      case Destination::ColourTable:
        if (c == ';') {
          // An entry with no "\red" stores no colour, so a leading ";" leaves index 0 without one.
          colours_.push_back(red_ < 0 ? std::nullopt : std::optional<QColor>(QColor(red_, green_, blue_)));
          red_ = green_ = blue_ = -1;
        }
        break;
      case Destination::Skip: break;
    }
  }

  void EndFontEntry() {
    // A repeated font number overwrites the earlier name.
    fonts_[fontNumber_] = fontName_.trimmed();
    fontName_.clear();
  }

  QTextBlockFormat BlockFormat() const {
    QTextBlockFormat format;
    QList<QTextOption::Tab> tabs;
    for (const double stop : tabStops_) tabs.append(QTextOption::Tab(stop, QTextOption::LeftTab));
    format.setTabPositions(tabs);
    return format;
  }

  QTextCharFormat CharFormat() const {
    QTextCharFormat format;
    const auto font = fonts_.find(state_.font);
    // If the named family is missing, monospace is used instead.
    if (font != fonts_.end() && !font->second.isEmpty()) format.setFontFamilies({font->second, QStringLiteral("monospace")});
    format.setFontFixedPitch(true);
    format.setFontStyleHint(QFont::Monospace);
    format.setFontPointSize(state_.halfPoints / 2.0);
    format.setFontWeight(state_.bold ? QFont::Bold : QFont::Normal);
    // Colour 0, or an index with no stored colour, draws black.
    if (state_.colour > 0 && static_cast<std::size_t>(state_.colour) < colours_.size() && colours_[state_.colour])
      format.setForeground(*colours_[state_.colour]);
    else
      format.setForeground(QColor(Qt::black));
    return format;
  }

  void Flush() {
    if (pending_.isEmpty()) return;
    // The state at flush time applies, which is why format changes flush first.
    cursor_.insertText(pending_, CharFormat());
    pending_.clear();
  }

  void Paragraph() {
    if (state_.destination != Destination::Text) return;
    Flush();
    // The new block keeps the current tab stops.
    cursor_.insertBlock(BlockFormat(), CharFormat());
  }

  const std::string &in_;
  QTextDocument &doc_;
  QTextCursor cursor_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool broken_ = false;
  std::vector<CharState> stack_;
  CharState state_;
  QString pending_;
  int skipChars_ = 0;
  std::map<int, QString> fonts_;
  int fontNumber_ = 0;
  QString fontName_;
  std::vector<std::optional<QColor>> colours_;
  int red_ = -1, green_ = -1, blue_ = -1;
  std::vector<double> tabStops_;
};

}  // namespace

bool ReadRtf(const std::string &document, QTextDocument &target) {
  Reader reader(document, target);
  return reader.Run();
}
