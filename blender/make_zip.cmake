# SPDX-License-Identifier: GPL-2.0-or-later
# Stages the add-on package and zips it: cmake -DPROGRAM=... -DSTAGE=... -DZIP=...
# -DSOURCES=a;b;c -DPRESETS=d;e [-DRECORD_PROGRAM=OFF] -P make_zip.cmake
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/tervane_stars)
file(COPY ${SOURCES} DESTINATION ${STAGE}/tervane_stars)
file(COPY ${PRESETS} DESTINATION ${STAGE}/tervane_stars/presets)
# The properties come from the program's own description of the settings block.
execute_process(COMMAND ${PROGRAM} settings fields --json
                OUTPUT_FILE ${STAGE}/tervane_stars/fields.json RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} settings fields --json failed: ${error}")
endif()
# The installed zip (RECORD_PROGRAM=OFF) leaves the build's path out: nothing installed names
# the build tree, and an installed add-on finds the installed program on the PATH.
if(NOT DEFINED RECORD_PROGRAM OR RECORD_PROGRAM)
  file(WRITE ${STAGE}/tervane_stars/build_info.py
       "# Written by the build: the program this add-on was built with, the last place it looks.\nPROGRAM = \"${PROGRAM}\"\n")
endif()
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip --mtime=1980-01-02 tervane_stars
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
