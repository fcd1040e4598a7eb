/*
 * Appends a fixed block of German HTML to the page text the caller has built so far.
 */
#include "site/search/search_page_parts.h"

namespace kleinweb {

void AppendSearchForm(std::string& page) {
  // The ids are constant and must be unique in a document, so call this once per page; the label's
  // "for" must equal the input's id.
  page += "<form class=\"suche\" role=\"search\" hidden>\n"
          "<label for=\"suchwort\">In allen Ausgaben suchen</label>\n"
          "<input id=\"suchwort\" name=\"suche\" type=\"search\" autocomplete=\"off\">\n"
          "<button type=\"submit\">Suchen</button>\n</form>\n"
          "<p id=\"treffer-zahl\" class=\"treffer-zahl\" role=\"status\"></p>\n"
          "<div class=\"suchergebnis\"><div id=\"treffer\" class=\"treffer\"></div></div>\n";
}

}  // namespace kleinweb
