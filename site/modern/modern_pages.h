// The modern site's pages of one issue, in its directory (1997_01):
//
//   index.html   the issue page: the date and count of ads, the links to the issues before and
//                after it (site/modern/issue_neighbours.h), and the main categories holding their
//                categories, each with its count of ads and the ad pages it spans, linked to the heading
//                on the ad page where its first ad stands (N.html#r0203);
//   1.html, ...  the ad pages, split by the run's page limit as the classic ad pages are: once a page
//                has grown past it, the next ad starts a new page. Each page links at its top and at its
//                bottom to the one before and the one after it and to the issue page; a category's
//                heading opens its first ad, and a page that goes on with a category repeats it.
//
// Every ad is an <article> of its type's class (typ-B) on its page: its anchor is its ad number
// (category code, "-", number: 0202-003) on the title heading, then its type as icon and text, the
// contact block as <address>, the memo text (site/modern/modern_memo.h) and a link to itself. The word
// file suche.dat beside the pages holds what the search finds and shows of each ad
// (site/search/search_words.h).
//
// ModernIssuePages is the modern implementation of the page-writer seam (walk/page_writer.h); the
// overview page and the site's shared files are site/modern/modern_overview.h's.
#pragma once

#include <string>

#include "walk/ad_window.h"
#include "walk/page_writer.h"

namespace kleinweb {

// The anchor of the current ad, as written into its heading's id and the links' fragments.
std::string ModernAdAnchor(const AdWindow& ad);

}  // namespace kleinweb
