// The frame every page of the modern site shares: HTML5 in UTF-8, lang="de", a viewport, the one
// stylesheet and the favicon, a skip link to the main content, the site's header with the emblem, the
// name and the breadcrumb, and the footer with the search script. `root` is the way from the page to the
// site's top directory ("" or "../"); titles and texts are UTF-8 HTML already.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kleinweb {

// One step of the breadcrumb: a link, or the current page when `href` is empty.
struct Crumb {
  std::string_view href;
  std::string_view text;
};

// Everything up to and including the opening <main id="inhalt">, the skip link's target.
void AppendModernHead(std::string& page, std::string_view title, std::string_view root,
                      std::initializer_list<Crumb> trail = {});
// From </main> on: the footer and the search script.
void AppendModernTail(std::string& page, std::string_view root);

// "1 Anzeige", "42 Anzeigen".
std::string AdCountText(std::int64_t count);

}  // namespace kleinweb
