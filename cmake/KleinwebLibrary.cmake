# kleinweb_library(DEPENDS folder ... [EXCLUDE regex ...]): the library of the program's folder that calls
# it, made of every .cpp in that folder whose name matches none of the EXCLUDE patterns, named
# kleinweb_<folder> ("/" written as "_": site/classic gives kleinweb_site_classic). DEPENDS names the
# folders below it whose headers it includes; they are linked in its place. The test `layering` checks
# every include of the folder against these names.
function(kleinweb_library)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "DEPENDS;EXCLUDE")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(pattern IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${pattern}$")
  endforeach()
  add_library(kleinweb_${name} STATIC ${sources})
  target_include_directories(kleinweb_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(dependency IN LISTS arg_DEPENDS)
    string(REPLACE "/" "_" dependency_name "${dependency}")
    target_link_libraries(kleinweb_${name} PUBLIC kleinweb_${dependency_name})
  endforeach()
  string(REPLACE ";" "," dependencies "${arg_DEPENDS}")
  set_property(GLOBAL APPEND PROPERTY KLEINWEB_LAYERS "${folder}=${dependencies}")
endfunction()
