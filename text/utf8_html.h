// Texts for the modern pages: UTF-8 HTML made of the ISO-8859-1 texts the run reads, every markup byte
// (& too) escaped.
#pragma once

#include <string>
#include <string_view>

namespace kleinweb {

// Appends `latin1` as UTF-8 text fit for an element's content and for a quoted attribute value: & < > "
// and ' become character references; control bytes other than tab and line feed, byte 127 and the
// bytes 128 to 159 (no characters in ISO-8859-1) are dropped.
void AppendUtf8Html(std::string& out, std::string_view latin1);

// Appends `latin1` as one piece of a relative URL path, UTF-8 and percent-encoded where a byte is not a
// letter, a digit or one of - . _ ~, then escaped for a quoted attribute value: the piece can name no
// other directory, query or fragment.
void AppendUtf8UrlPiece(std::string& out, std::string_view latin1);

}  // namespace kleinweb
