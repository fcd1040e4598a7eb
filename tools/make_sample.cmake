# The sample archive builder: sample/ads.txt -> sample/archive/ (stamm/RUBRIK.DBF, one .DBF/.DBT per issue).
add_executable(kleinweb_make_sample ${CMAKE_CURRENT_LIST_DIR}/make_sample.cpp)
target_link_libraries(kleinweb_make_sample PRIVATE kleinweb_dbase_writer)
