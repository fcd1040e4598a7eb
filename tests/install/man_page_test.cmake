# Renders a man page as `man ./kleinweb.1` would, with every warning of the formatter enabled, and checks
# it against the program: every option that `kleinweb --help` lists (the one option table of the command
# line) must have its entry in the page's option section, in its long and its short form.
#   -DMAN=man -DPAGE=kleinweb.1 -DPROGRAM=kleinweb -DSECTIONS="NAME;..." -DOPTIONS_SECTION=OPTIONS
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8 ${MAN} --warnings -E UTF-8 -l ${PAGE}
  RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man ${PAGE} (${result}): ${warnings}")
endif()
foreach(section ${SECTIONS})
  string(FIND "${page}" "\n${section}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the rendered page ${PAGE} has no section ${section}")
  endif()
endforeach()
foreach(example "kleinweb kartex/stamm kartex/1997-01" "--all kartex/stamm kartex" "parallel")
  string(FIND "${page}" "${example}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the rendered page ${PAGE} lacks the example ${example}")
  endif()
endforeach()

# The option section: from its heading to the next heading (a line that starts with a capital).
string(FIND "${page}" "\n${OPTIONS_SECTION}\n" start)
string(SUBSTRING "${page}" ${start} -1 options)
string(LENGTH "\n${OPTIONS_SECTION}\n" heading)
string(SUBSTRING "${options}" ${heading} -1 options)
string(REGEX REPLACE "\n[A-ZÄÖÜ][^\n]*\n.*$" "" options "${options}")

# The options of --help: the rows from "Optionen:" on, before the row that names the manual.
execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE result OUTPUT_VARIABLE help)
string(FIND "${help}" "\nOptionen:" at)
if(NOT result EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} --help (${result}) lists no options:\n${help}")
endif()
string(SUBSTRING "${help}" ${at} -1 help)
string(REGEX REPLACE "\nMehr dazu:.*$" "" help "${help}")
string(REGEX MATCHALL "(^|[ \n])(-[a-z],|--[a-z-]*)" forms "${help}")
list(LENGTH forms count)
if(count LESS 2)
  message(FATAL_ERROR "no option forms found in the --help rows:\n${help}")
endif()
foreach(form ${forms})
  string(STRIP "${form}" form)
  string(REGEX REPLACE ",$" "" form "${form}")
  # An entry's heading line names the form, followed by a blank, a comma or the line's end.
  string(REGEX MATCH "\n       ([^\n]*[ ,])?${form}([ ,][^\n]*)?\n" entry "\n${options}\n")
  if(entry STREQUAL "")
    message(FATAL_ERROR "the option ${form} of --help has no entry in ${OPTIONS_SECTION} of ${PAGE}")
  endif()
endforeach()
