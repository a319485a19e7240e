#pragma once
// Linker map files: the parser walks the text's four tables and its line-number blocks and hands each
// row to a virtual slot; the scanner keeps the rows of the code segment as tables sorted by offset.
#include <cstdint>
#include <string>
#include <vector>

// A position in the loaded text (names are kept as positions and turned into strings on demand).
using TMapName = std::size_t;
inline constexpr TMapName kNoMapName = static_cast<TMapName>(-1);

struct TMapAddress {
  std::uint16_t Segment = 0;
  std::uint32_t Offset = 0;
};

class TELAbstractMapParser {
 public:
  virtual ~TELAbstractMapParser() = default;
  // Loads the file when it exists; Parse reads it.
  explicit TELAbstractMapParser(const std::string &fileName);
  // For texts already in memory.
  TELAbstractMapParser(std::string text, bool loaded) : text_(std::move(text)), loaded_(loaded) {}
  bool Loaded() const { return loaded_; }
  void Parse();
  // The name at a position: "(...)" gives the text inside the parentheses (or up to the line end);
  // any other name ends at a line break, a blank or "(".
  std::string MapString(TMapName name) const;
  // Diagnostic: a line address lower than the one before it, and the unit where that first happened.
  bool LinesOutOfOrder() const { return linesOutOfOrder_; }
  const std::string &OutOfOrderUnit() const { return outOfOrderUnit_; }

 protected:
  virtual void SegmentClassRow(const TMapAddress &address, std::uint32_t length, TMapName group, TMapName className) = 0;
  virtual void SegmentDetailRow(const TMapAddress &address, std::uint32_t length, TMapName className, TMapName unit) = 0;
  virtual void PublicByNameRow(const TMapAddress &address, TMapName name) = 0;
  virtual void PublicByValueRow(const TMapAddress &address, TMapName name) = 0;
  virtual void LineUnitHeader(TMapName unit, TMapName sourceFile) = 0;
  virtual void LineNumberRow(std::uint32_t lineNumber, const TMapAddress &address) = 0;

  std::string text_;
  TMapName lastUnitName_ = kNoMapName;
  TMapName lastSourceFile_ = kNoMapName;

 private:
  bool FindHeader(std::initializer_list<const char *> words);
  void SkipBlanksAndBreaks();
  void SkipBlanks();
  void SkipLine();
  bool AtDigit() const;
  std::uint32_t ReadHex();
  std::uint32_t ReadDecimal();
  TMapAddress ReadAddress();
  TMapName ReadName();
  bool FindInLine(const char *key);

  bool loaded_ = false;
  std::size_t pos_ = 0;
  bool linesOutOfOrder_ = false;
  std::string outOfOrderUnit_;
  TMapAddress lastLineAddress_;
  bool anyLine_ = false;
};

class TELMapScanner : public TELAbstractMapParser {
 public:
  explicit TELMapScanner(const std::string &fileName);
  TELMapScanner(std::string text, bool loaded);

  struct Segment {
    std::uint32_t Start, End;
    TMapName Unit;
  };
  struct Procedure {
    std::uint32_t Offset;
    TMapName Name;
  };
  struct Line {
    std::uint32_t Offset;
    std::uint32_t Number;
  };
  struct SourceFile {
    std::uint32_t Offset;
    TMapName Name;
  };
  const std::vector<Segment> &Segments() const { return segments_; }
  int RejectedLines() const { return rejectedLines_; }

  // Unit name and start of the segment that holds the offset (end inclusive); false when none.
  bool UnitOf(std::uint32_t offset, std::string &unit, std::uint32_t &unitStart) const;
  // The greatest entry at or below the offset (the first of equal ones); null below the first.
  const Procedure *ProcedureAt(std::uint32_t offset) const;
  const Line *LineAt(std::uint32_t offset) const;
  const SourceFile *SourceFileAt(std::uint32_t offset) const;

 protected:
  void SegmentClassRow(const TMapAddress &, std::uint32_t, TMapName, TMapName) override {}
  void SegmentDetailRow(const TMapAddress &address, std::uint32_t length, TMapName className, TMapName unit) override;
  void PublicByNameRow(const TMapAddress &, TMapName) override {}
  void PublicByValueRow(const TMapAddress &address, TMapName name) override;
  void LineUnitHeader(TMapName unit, TMapName sourceFile) override;
  void LineNumberRow(std::uint32_t lineNumber, const TMapAddress &address) override;

 private:
  void Finish();
  std::vector<Segment> segments_;
  std::vector<Procedure> procedures_;
  std::vector<Line> lines_;
  std::vector<SourceFile> sourceFiles_;
  TMapAddress lastAccepted_;
  bool anyAccepted_ = false;
  std::uint32_t highestSegmentEnd_ = 0;
  int rejectedLines_ = 0;
  TMapName pendingSourceFile_ = kNoMapName;
};
