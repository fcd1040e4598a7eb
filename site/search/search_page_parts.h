// What the search brings to a page of the modern site: the form and the region its hits appear in,
// the script (assets/suche.js) and the styles (assets/suche.css) that the site's stylesheet ends with.
// The search owns these; the modern site decides where on a page they go.
#pragma once

#include <string>
#include <string_view>

namespace kleinweb {

inline constexpr std::string_view SearchScriptName = "suche.js";

// The text of suche.js and of the search's part of the stylesheet, compiled in from assets/.
extern const std::string_view SearchScript;
extern const std::string_view SearchStyles;

// The search form (hidden until the script shows it), the status line that announces the count of hits,
// and the region of the filters and hits.
void AppendSearchForm(std::string& page);

}  // namespace kleinweb
