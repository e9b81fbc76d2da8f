# SPDX-License-Identifier: GPL-2.0-or-later
# Stages the add-on package and zips it: cmake -DPROGRAM=... -DSTAGE=... -DZIP=...
# -DSOURCES=a;b;c -DPRESETS=d;e -DMANIFEST=... [-DRECORD_PROGRAM=OFF]
# [-DBLENDER=... -DEXTENSION=...] -P make_zip.cmake
# ZIP is the legacy add-on (a tervane_stars folder, installed by Preferences > Add-ons or
# addon_install); with BLENDER, EXTENSION is the same staged package with the manifest, as
# Blender's own `--command extension build` packs it.
foreach(source ${SOURCES})
  if(source MATCHES "/__init__\\.py$")
    set(INIT ${source})
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/addon_version.cmake)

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

# The legacy zip has no manifest, so that a Blender with extensions installs it as the
# add-on it has always been; the extension is the same files with it.
if(BLENDER)
  file(COPY ${MANIFEST} DESTINATION ${STAGE}/tervane_stars)
  file(REMOVE ${EXTENSION})
  execute_process(COMMAND ${BLENDER} --command extension build --source-dir ${STAGE}/tervane_stars
                          --output-filepath ${EXTENSION}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT EXISTS ${EXTENSION})
    message(FATAL_ERROR "${BLENDER} --command extension build failed:\n${output}")
  endif()
endif()
