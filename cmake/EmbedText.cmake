# kleinweb_embed_text(TARGET target SYMBOL name FILE path): compiles the text of `path` (relative to the
# calling folder) into `target` as `const std::string_view kleinweb::<name>`, declared by the folder's
# own header. The file is read when CMake configures; editing it configures again.
function(kleinweb_embed_text)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;SYMBOL;FILE" "")
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${arg_FILE})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(FIND "${text}" ")embedded\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${arg_FILE} holds the text that ends the embedding literal")
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/embedded_${arg_SYMBOL}.cpp)
  file(CONFIGURE OUTPUT ${generated} CONTENT
"#include <string_view>\n\nnamespace kleinweb {\n\nextern const std::string_view ${arg_SYMBOL};\nconst std::string_view ${arg_SYMBOL} = R\"embedded(@text@)embedded\";\n\n}  // namespace kleinweb\n"
    @ONLY)
  target_sources(${arg_TARGET} PRIVATE ${generated})
endfunction()
