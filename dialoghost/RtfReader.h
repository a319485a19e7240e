#pragma once
// A reader for the rich text that the report renderers write (Qt reads no RTF): text, paragraphs,
// tab stops and tabs, the font table's face and the size, the colour table, colours and bold, "\uN"
// and "\'hh" characters. Unknown control words are skipped, unknown destinations with them;
// malformed input ends the reading where it breaks, never anything worse.
#include <string>

class QTextDocument;

// Replaces the document's content. Returns false when the input is not a rich-text document or
// breaks off (what was read stays in the document).
bool ReadRtf(const std::string &document, QTextDocument &target);
