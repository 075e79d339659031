# The committed icon is what makeicon makes now: run with -DMAKEICON=PROGRAM
# -DCOMMITTED=platform/windows/hatch.ico -DOUT=FOLDER. A mismatch leaves the new icon in
# FOLDER and names the command that makes the committed one anew.
execute_process(COMMAND ${MAKEICON} ${OUT}/hatch.ico RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "makeicon failed: ${failed}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/hatch.ico ${COMMITTED}
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${COMMITTED} is not what makeicon makes (${OUT}/hatch.ico): "
    "after a change to the font, run: cmake --build build/test --target update_icon")
endif()
