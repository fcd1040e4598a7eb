#include "site/modern/modern_html_page.h"

#include "site/modern/modern_site_files.h"
#include "site/search/search_page_parts.h"

namespace kleinweb {

void AppendModernHead(std::string& page, std::string_view title, std::string_view root,
                      std::string_view navigation) {
  page += "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  page += title;
  page += "</title>\n<link rel=\"stylesheet\" href=\"";
  page += root;
  page += ModernStylesheetName;
  page += "\">\n</head>\n<body>\n<header class=\"kopf\"><a class=\"name\" href=\"";
  page += root;
  page += "index.html\">Bastel-Kurier</a>";
  page += navigation;
  page += "</header>\n";
}

void AppendModernTail(std::string& page, std::string_view root) {
  page += "<footer class=\"fuss\">Diese Seiten wurden automatisch von KLEINWEB erzeugt.</footer>\n<script src=\"";
  page += root;
  page += SearchScriptName;
  page += "\"></script>\n</body>\n</html>\n";
}

}  // namespace kleinweb
