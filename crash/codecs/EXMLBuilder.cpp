/*
 * Builds a tree of XML elements and renders it as text. Each TXMLItem owns its children through a
 * TXMLItems list, which gives every new child a Parent pointer back to the owning element.
 * AddAttribute escapes each value at once into the Attributes string. Render writes the tree
 * depth-first, starting from the element's Indent and adding two blanks per level.
 */
#include "crash/codecs/EXMLBuilder.h"

#include <cstdint>
#include <cstdio>

TXMLItem &TXMLItems::Add(std::string name) {
  items_.push_back(std::make_unique<TXMLItem>(std::move(name)));
  // owner_ is null for a top-level list, so its elements have no Parent.
  items_.back()->Parent = owner_;
  return *items_.back();
}

TXMLItems::~TXMLItems() { Clear(); }

void TXMLItems::Clear() {
  while (!items_.empty()) items_.pop_back();
}

namespace {

// Length of the valid UTF-8 sequence at text[i] and its code point, or 0 when the byte does not
// start one (overlong forms, surrogates and values above U+10FFFF are not valid).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, std::uint32_t &cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t n;
  std::uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    n = 2, cp = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF)
    n = 3, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4)
    n = 4, cp = b0 & 0x07, min = 0x10000;
  else
    return 0;
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // For "é" (0xC3 0xA9), cp starts as 0x03 and becomes 0x03 << 6 | 0x29 = 233.
    cp = cp << 6 | (byte(i + k) & 0x3F);
  }
  // The minimum rejects overlong forms: 0xE0 0x80 0x80 decodes to 0, below min 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void AppendReference(std::string &out, std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "&#%03u;", static_cast<unsigned>(cp));
  out += buf;
}

}  // namespace

std::string EscapeXmlAttribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    const unsigned char b = static_cast<unsigned char>(value[i]);
    if (b < 32) {
      if (b == '\t' || b == '\n' || b == '\r')
        AppendReference(out, b);
      else
        out += '?';
      ++i;
    } else if (b == '"' || b == '&' || b == '\'' || b == '<' || b == '>' || b == 127) {
      AppendReference(out, b);
      ++i;
    } else if (b < 128) {
      out += static_cast<char>(b);
      ++i;
    } else {
      std::uint32_t cp = 0;
      const std::size_t n = DecodeUtf8(value, i, cp);
      // 0xFFFE and 0xFFFF decode but are not XML characters, so they become &#65533;. An invalid
      // lead byte is written as its own value, and only that byte is skipped, so decoding retries
      // at the next one.
      if (n == 0 || cp == 0xFFFE || cp == 0xFFFF) {
        AppendReference(out, n == 0 ? b : 0xFFFD);
        i += n == 0 ? 1 : n;
      } else {
        AppendReference(out, cp);
        i += n;
      }
    }
  }
  return out;
}

void TXMLItem::AddAttribute(std::string_view name, std::string_view value) {
  Attributes += ' ';
  Attributes += name;
  Attributes += "=\"";
  Attributes += EscapeXmlAttribute(value);
  Attributes += '"';
}

std::string TXMLItem::Render() const {
  std::string out;
  RenderTo(out, Indent);
  return out;
}

void TXMLItem::RenderTo(std::string &out, const std::string &indent) const {
  out += indent;
  out += '<';
  out += Name;
  out += Attributes;
  // An element with neither text nor children closes in its opening tag, as in <a x="1"/>.
  if (Value.empty() && Children.Count() == 0) {
    out += "/>\r\n";
    return;
  }
  out += '>';
  out += Value;
  if (Children.Count() > 0) {
    out += "\r\n";
    const std::string childIndent = indent + "  ";
    for (std::size_t i = 0; i < Children.Count(); ++i) Children[i].RenderTo(out, childIndent);
    // The closing tag is indented only when children have put it on its own line; an element with
    // only text closes on the same line.
    out += indent;
  }
  out += "</";
  out += Name;
  out += ">\r\n";
}
