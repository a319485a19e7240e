#pragma once
// A small XML element writer for the fault log's export: elements with escaped attributes, an
// unescaped text value, children indented two blanks deeper, CR LF line ends.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TXMLItem;

// Owning list of elements; destroys them from the last to the first.
class TXMLItems {
 public:
  explicit TXMLItems(TXMLItem *owner = nullptr) : owner_(owner) {}
  TXMLItems(const TXMLItems &) = delete;
  TXMLItems &operator=(const TXMLItems &) = delete;
  ~TXMLItems();

  // A new element `name` appended to the list; its Parent is the list's owner (none for a top
  // list).
  TXMLItem &Add(std::string name);
  std::size_t Count() const { return items_.size(); }
  TXMLItem &operator[](std::size_t i) const { return *items_[i]; }
  void Clear();

 private:
  TXMLItem *owner_;
  std::vector<std::unique_ptr<TXMLItem>> items_;
};

class TXMLItem {
 public:
  explicit TXMLItem(std::string name) : Name(std::move(name)) {}
  TXMLItem(const TXMLItem &) = delete;
  TXMLItem &operator=(const TXMLItem &) = delete;

  std::string Name;
  std::string Value;       // text content, written unchanged: the caller escapes it when needed
  std::string Attributes;  // accumulated ` name="value"` entries
  std::string Indent;      // blanks put in front of the element
  TXMLItems Children{this};
  TXMLItem *Parent = nullptr;

  TXMLItem &AddChild(std::string name) { return Children.Add(std::move(name)); }
  void AddAttribute(std::string_view name, std::string_view value);
  // The element, its children (each two blanks deeper than this one's Indent) and its closing tag.
  std::string Render() const;

 private:
  void RenderTo(std::string &out, const std::string &indent) const;
};

// The attribute escaping: control characters, " & ' < > and every character from 127 up become
// &#NNN; with at least three decimal digits (&#060; for "<", &#233; for "é"). The text is read as
// UTF-8; a byte that is not part of a valid UTF-8 sequence stands for the Latin-1 character of its
// value. Control characters that XML cannot carry at all (all below 32 except tab, LF and CR) are
// written as "?".
std::string EscapeXmlAttribute(std::string_view value);
