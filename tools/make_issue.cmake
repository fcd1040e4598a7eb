# The generator of large issues for benchmarks: kleinweb_make_issue --ads N --seed S OUTPUT_DIR.
add_executable(kleinweb_make_issue ${CMAKE_CURRENT_LIST_DIR}/make_issue.cpp)
target_link_libraries(kleinweb_make_issue PRIVATE kleinweb_dbase_writer)
