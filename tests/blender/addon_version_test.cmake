# SPDX-License-Identifier: MIT
# The build's check that bl_info and the extension manifest name one version: each case is an
# __init__.py and a manifest, and whether the check must pass.
#   cmake -DCHECK=blender/addon_version.cmake -DSCRATCH=DIR -P addon_version_test.cmake
set(cases
  "same|\"version\": (1, 2, 3),|version = \"1.2.3\"|pass"
  "spaced out|\"version\" :  ( 1,2 , 3 ),|version=\"1.2.3\"|pass"
  "patch differs|\"version\": (1, 2, 3),|version = \"1.2.4\"|fail"
  "minor differs|\"version\": (1, 3, 3),|version = \"1.2.3\"|fail"
  "schema version alone|\"version\": (1, 0, 0),|schema_version = \"1.0.0\"|fail"
  "no bl_info version|\"blender\": (3, 4, 0),|version = \"3.4.0\"|fail"
)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 init)
  list(GET parts 2 manifest)
  list(GET parts 3 want)
  file(WRITE ${SCRATCH}/__init__.py "bl_info = {\n    \"name\": \"x\",\n    ${init}\n}\n")
  file(WRITE ${SCRATCH}/blender_manifest.toml "schema_version = \"1.0.0\"\nid = \"x\"\n${manifest}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DINIT=${SCRATCH}/__init__.py -DMANIFEST=${SCRATCH}/blender_manifest.toml
                          -P ${CHECK} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  message(STATUS "${name}: ${got}")
  if(NOT got STREQUAL want)
    string(APPEND failures "\n  ${name}: the check should ${want}, it did ${got}: ${out}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "addon_version.cmake:${failures}")
endif()
