# Files of scores for more words of a built site's search index, for the browser test of the search:
# kleinweb_search_scores SITE_DIR FLOOR_BYTES.
add_executable(kleinweb_search_scores ${CMAKE_CURRENT_LIST_DIR}/search_scores.cpp)
target_link_libraries(kleinweb_search_scores PRIVATE kleinweb_site_search)
