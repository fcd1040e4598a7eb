// The frame every page of the modern site shares: HTML5 in UTF-8, lang="de", a viewport, the one
// stylesheet, the site's header with its search form, and the footer with the search script. `root` is
// the way from the page to the site's top directory ("" or "../"); titles are UTF-8 HTML already.
#pragma once

#include <string>
#include <string_view>

namespace kleinweb {

// `navigation` (HTML) follows the site's name in the header.
void AppendModernHead(std::string& page, std::string_view title, std::string_view root,
                      std::string_view navigation = {});
// The footer and the search script.
void AppendModernTail(std::string& page, std::string_view root);

}  // namespace kleinweb
