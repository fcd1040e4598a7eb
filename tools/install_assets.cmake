# cmake --install: the files the converted pages link to but kleinweb never writes go to
# share/kleinweb (copy them next to bku.htm), and the help page also to the documentation directory.
include(GNUInstallDirs)
file(GLOB kleinweb_assets CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/sample/assets/*.jpg
  ${CMAKE_SOURCE_DIR}/sample/assets/*.gif
  ${CMAKE_SOURCE_DIR}/sample/assets/*.htm)
install(FILES ${kleinweb_assets} DESTINATION ${CMAKE_INSTALL_DATADIR}/kleinweb)
install(FILES ${CMAKE_SOURCE_DIR}/sample/assets/kleinweb.htm DESTINATION ${CMAKE_INSTALL_DOCDIR})
