# Run by CPack on each package's staged files before it is made, to strip as Debian strips:
# static libraries lose their debugging information (CPack's own stripping covers only
# executables and shared libraries), with deterministic archive headers, and every ELF
# file and archive the compiler's .comment and .note sections.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 8 HEX)
  if(magic STREQUAL "213c617263683e0a") # "!<arch>\n": a static library
    set(extra --strip-debug --enable-deterministic-archives)
  elseif(magic MATCHES "^7f454c46") # "\x7fELF"
    set(extra)
  else()
    continue()
  endif()
  execute_process(COMMAND strip ${extra} --remove-section=.comment --remove-section=.note
    "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
