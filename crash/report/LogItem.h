#pragma once
// Builder of the numbered "Section:" blocks of a bug report: items are numbered within their section,
// a disabled item still takes its number, and Render lines every value up under the others.
#include <string>

class TLogItem {
 public:
  // Sections are numbered from firstSection + 1.
  explicit TLogItem(int firstSection = 0) : section_(firstSection) {}
  virtual ~TLogItem() = default;

  void AddSection(const std::string &title);
  void AddItem(const std::string &label, const std::string &value, bool enabled = true);
  // The aligned text: sections without items removed, ": " of every block in one column, each
  // section's rule as wide as its longest line. No trailing line break.
  std::string Render() const;

  const std::string &Text() const { return text_; }
  int Section() const { return section_; }
  int Item() const { return item_; }

 private:
  std::string text_;
  int section_;
  int item_ = 0;
};

// A value with line breaks as AddItem stores it: ": " made ":_" so that only the label's ": " is
// aligned, blank lines made ".", so that the block does not end inside the value, and every further
// line started with one blank.
std::string FoldMultiLineValue(const std::string &value);
