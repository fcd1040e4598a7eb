#include "site/search/search_page_parts.h"

namespace kleinweb {

void AppendSearchForm(std::string& page) {
  page += "<form class=\"suche\" role=\"search\" hidden>\n"
          "<label for=\"suchwort\">In allen Ausgaben suchen</label>\n"
          "<input id=\"suchwort\" name=\"suche\" type=\"search\" autocomplete=\"off\">\n"
          "<button type=\"submit\">Suchen</button>\n</form>\n"
          "<div id=\"treffer\" class=\"treffer\" aria-live=\"polite\"></div>\n";
}

}  // namespace kleinweb
