/*
 * Builds a page by appending to the caller's string: the head leaves the html, body and main
 * elements open, the caller adds its content, and the tail closes them. Both calls need the same
 * root, as each puts it in front of the site files it links to. Nothing is escaped here.
 */
#include "site/modern/modern_html_page.h"

#include "site/modern/modern_site_files.h"
#include "site/search/search_page_parts.h"

namespace kleinweb {

void AppendModernHead(std::string& page, std::string_view title, std::string_view root,
                      std::initializer_list<Crumb> trail) {
  page +=
      "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
  page += title;
  page += "</title>\n<link rel=\"stylesheet\" href=\"";
  page += root;
  page += ModernStylesheetName;
  page += "\">\n<link rel=\"icon\" type=\"image/svg+xml\" href=\"";
  page += root;
  page += ModernEmblemName;
  page +=
      "\">\n</head>\n<body>\n<a class=\"sprung\" href=\"#inhalt\">Zum Inhalt</a>\n"
      "<header class=\"kopf\" id=\"kopf\"><a class=\"name\" href=\"";
  // With root "../" the link becomes "../index.html", with an empty root "index.html".
  page += root;
  page += "index.html\"><img src=\"";
  page += root;
  page += ModernEmblemName;
  page += "\" width=\"40\" height=\"40\" alt=\"\">Bastel-Kurier</a>";
  // Without crumbs the whole nav element is left out, so no empty landmark remains.
  if (trail.size() > 0) {
    page += "\n<nav class=\"pfad\" aria-label=\"Sie sind hier\"><ol>";
    for (const Crumb& crumb : trail) {
      if (crumb.href.empty()) {
        page += "<li aria-current=\"page\">";
        page += crumb.text;
      } else {
        page += "<li><a href=\"";
        page += crumb.href;
        page += "\">";
        page += crumb.text;
        page += "</a>";
      }
      page += "</li>";
    }
    page += "</ol></nav>";
  }
  page += "</header>\n<main id=\"inhalt\">\n";
}

void AppendModernTail(std::string& page, std::string_view root) {
  // The script stands behind the content, so the elements before it are already parsed when it
  // runs.
  page +=
      "</main>\n<footer class=\"fuss\">Diese Seiten wurden automatisch von KLEINWEB erzeugt.</footer>\n"
      "<script src=\"";
  page += root;
  page += SearchScriptName;
  page += "\"></script>\n</body>\n</html>\n";
}

// Only exactly 1 takes the singular; 0 gives "0 Anzeigen".
std::string AdCountText(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " Anzeige" : " Anzeigen");
}

}  // namespace kleinweb
