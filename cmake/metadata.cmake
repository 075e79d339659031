# Who makes the project, for the Debian packages (CPack's vendor and contact), the Windows
# programs' version information (company, copyright) and the font files' names (copyright,
# manufacturer): read from the project's Debian copyright file, packaging/copyright, the one
# place where it is written.
#   HATCH_CONTACT    its Upstream-Contact: "NAME <ADDRESS>"
#   HATCH_VENDOR     the NAME of that contact
#   HATCH_COPYRIGHT  "Copyright " and the Copyright field of its "Files: *" paragraph
file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright hatch_copyright_file)
if(NOT hatch_copyright_file MATCHES "\nUpstream-Contact: ([^\n<]+[^ \n<]) *(<[^\n>]+>)")
  message(FATAL_ERROR "packaging/copyright: no Upstream-Contact of the form NAME <ADDRESS>")
endif()
set(HATCH_VENDOR "${CMAKE_MATCH_1}")
set(HATCH_CONTACT "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
if(NOT hatch_copyright_file MATCHES "\nFiles: \\*\nCopyright: ([^\n]+)")
  message(FATAL_ERROR "packaging/copyright: no Copyright field in its \"Files: *\" paragraph")
endif()
set(HATCH_COPYRIGHT "Copyright ${CMAKE_MATCH_1}")
unset(hatch_copyright_file)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/copyright)
