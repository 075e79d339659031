# What each program built for a web page gets (configured with emcmake): emscripten's
# runtime with only what the pages use, the page's own script appended, and the whole
# script minified by terser (npm's, installed by scripts/web from package-lock.json), with
# no comments.
#   hatch_web_program(TARGET EXPORT_NAME PAGE_SCRIPT [LINK_OPTION...])
# The runtime's parts switched off: errno kept for the program (nothing reads it from
# JavaScript), strings decoded by TextDecoder only (every engine the pages take has it), no
# eval or new Function, no file system.
find_program(HATCH_TERSER terser HINTS ${PROJECT_SOURCE_DIR}/node_modules/.bin NO_DEFAULT_PATH
  REQUIRED)

function(hatch_web_program target export_name page_script)
  target_link_options(${target} PRIVATE
    -sENVIRONMENT=web -sMODULARIZE=1 -sEXPORT_NAME=${export_name}
    -sFILESYSTEM=0 -sMALLOC=emmalloc -sSUPPORT_ERRNO=0 -sTEXTDECODER=2
    -sDYNAMIC_EXECUTION=0
    ${ARGN}
    --extern-post-js ${page_script})
  # Linked into the build folder, then minified into HATCH_WEB_OUT beside the wasm.
  set(linked ${CMAKE_BINARY_DIR}/web-linked)
  set_target_properties(${target} PROPERTIES
    SUFFIX .js
    RUNTIME_OUTPUT_DIRECTORY ${linked}
    LINK_DEPENDS ${page_script})
  add_custom_command(OUTPUT ${HATCH_WEB_OUT}/${target}.js ${HATCH_WEB_OUT}/${target}.wasm
    COMMAND ${HATCH_TERSER} ${linked}/${target}.js --compress --mangle --comments false
            --ecma 2020 --output ${HATCH_WEB_OUT}/${target}.js
    COMMAND ${CMAKE_COMMAND} -E copy ${linked}/${target}.wasm ${HATCH_WEB_OUT}/${target}.wasm
    DEPENDS ${target}
    VERBATIM)
  add_custom_target(${target}_page ALL DEPENDS ${HATCH_WEB_OUT}/${target}.js)
endfunction()

# Puts the page `source` into HATCH_WEB_OUT without its comments and indentation, and with
# `@HATCH_BANNER@` replaced by the text the demo writes before its pause (the font's
# banner line, from fontdemo's header), so that the page shows it before the program runs;
# again whenever either file changes.
function(hatch_web_html source)
  set(header ${PROJECT_SOURCE_DIR}/fontdemo/include/fontdemo/hatchdraw.h)
  file(STRINGS ${header} line REGEX "FontBanner = \"[^\"]*\";")
  string(REGEX REPLACE ".*FontBanner = \"([^\"]*)\".*" "\\1" banner "${line}")
  if(banner STREQUAL "" OR banner MATCHES "[<&\\\\]")
    message(FATAL_ERROR "no plain FontBanner text in ${header}")
  endif()
  file(READ ${source} html)
  string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" html "${html}")
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" html "${html}")
  string(REGEX REPLACE "\n[ ]*//[^\n]*" "" html "${html}")
  string(REGEX REPLACE "\n[ ]+" "\n" html "${html}")
  string(REPLACE "@HATCH_BANNER@" "${banner}" html "${html}")
  get_filename_component(name ${source} NAME)
  file(WRITE ${HATCH_WEB_OUT}/${name} "${html}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source} ${header})
endfunction()
