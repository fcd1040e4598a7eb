# Installs the build tree into a fresh prefix, then converts the sample issue with the installed program
# into an empty site: the images and the help page must come from PREFIX/share/kleinweb (one of them is
# marked there, so that a copy from the source tree would show).
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()
include(GNUInstallDirs)
foreach(file bin/kleinweb ${CMAKE_INSTALL_MANDIR}/man1/kleinweb.1 ${CMAKE_INSTALL_MANDIR}/de/man1/kleinweb.1
             ${CMAKE_INSTALL_DATADIR}/kleinweb/back.jpg ${CMAKE_INSTALL_DATADIR}/kleinweb/kleinweb.htm
             ${CMAKE_INSTALL_DATAROOTDIR}/doc/kleinweb/LICENSE)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The man page's heading names the version the installed program names on the first line of --version.
execute_process(COMMAND ${prefix}/bin/kleinweb --version RESULT_VARIABLE result OUTPUT_VARIABLE version)
string(REGEX REPLACE "\n.*" "" version "${version}")
string(STRIP "${version}" version)
file(STRINGS ${prefix}/${CMAKE_INSTALL_MANDIR}/man1/kleinweb.1 heading REGEX "^\\.TH ")
string(FIND "${heading}" "\"${version}\"" at)
if(NOT result EQUAL 0 OR version STREQUAL "" OR at EQUAL -1)
  message(FATAL_ERROR "the man page's heading (${heading}) does not name the version of --version (${version})")
endif()
# man finds the installed pages, the German one with -L de, and renders them without a warning.
if(MAN)
  foreach(language en de)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPATH=${prefix}/${CMAKE_INSTALL_MANDIR} MANWIDTH=80
        LC_ALL=C.UTF-8 ${MAN} --warnings -E UTF-8 -L ${language} kleinweb
      RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
    set(heading NAME)
    if(language STREQUAL de)
      set(heading BEZEICHNUNG)
    endif()
    string(FIND "${page}" "\n${heading}\n" at)
    if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR at EQUAL -1)
      message(FATAL_ERROR "man -L ${language} kleinweb (${result}) in ${prefix}: ${warnings}\n${page}")
    endif()
  endforeach()
endif()
file(WRITE ${prefix}/${CMAKE_INSTALL_DATADIR}/kleinweb/back.jpg "installed")

file(MAKE_DIRECTORY ${WORK}/site)
execute_process(COMMAND ${prefix}/bin/kleinweb --quiet ${SOURCE}/sample/archive/stamm ${SOURCE}/sample/archive/1997-01
  WORKING_DIRECTORY ${WORK}/site RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "the installed program failed (${result}): ${errors}")
endif()
file(READ ${WORK}/site/back.jpg copied)
if(NOT copied STREQUAL "installed")
  message(FATAL_ERROR "back.jpg was not taken from the installed share directory")
endif()
foreach(name backt.jpg bku.gif butinh.jpg butpfl.jpg butpfli.jpg butpfr.jpg butpfri.jpg A.gif F.gif I.gif B.gif
             S.gif kleinweb.htm)
  file(SHA256 ${WORK}/site/${name} got)
  file(SHA256 ${SOURCE}/sample/assets/${name} expected)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${name} beside bku.htm differs from the installed one")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
