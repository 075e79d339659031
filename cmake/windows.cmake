# What every Windows program of the project gets (included by the top-level CMakeLists.txt
# when cross-building for Windows): the same bytes from two builds of one commit, wherever
# its source and build folders are, and its resources.
#
# No build-machine paths: the source and build folders become relative names in what the
# compiler writes (__FILE__, debug information).
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

# The PE time stamp: the commit's date (or SOURCE_DATE_EPOCH where the build is given one),
# which ld takes from SOURCE_DATE_EPOCH; without either, none. Each commit in this tree
# reconfigures the build, so the date is the current commit's.
set(epoch $ENV{SOURCE_DATE_EPOCH})
if(NOT epoch)
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(epoch "")
  endif()
  execute_process(COMMAND git rev-parse --path-format=absolute --git-path logs/HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE head_log
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND EXISTS ${head_log})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      ${head_log})
  endif()
endif()
if(epoch MATCHES "^[0-9]+$")
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch})
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch})
else()
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# The resources of a Windows program (platform/windows/program.rc.in): its manifest, its
# icon, and its version information with the project's version (project(VERSION)).
# DESCRIPTION is what Explorer shows as the file's description.
function(hatch_windows_resources target description)
  set(HATCH_RC_DIR ${PROJECT_SOURCE_DIR}/platform/windows)
  set(HATCH_RC_NAME ${target})
  set(HATCH_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${HATCH_RC_DIR}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads these through the generated file, which CMake cannot see into.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${HATCH_RC_DIR}/program.manifest;${HATCH_RC_DIR}/hatch.ico")
endfunction()
