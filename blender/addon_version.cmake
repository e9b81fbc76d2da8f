# SPDX-License-Identifier: GPL-2.0-or-later
# Refuses an add-on whose bl_info version (INIT, its __init__.py) and extension manifest
# version (MANIFEST) differ: Blender shows one or the other depending on how the add-on was
# installed. cmake -DINIT=... -DMANIFEST=... -P addon_version.cmake, or include() with both set.
file(READ ${INIT} init_text)
if(NOT init_text MATCHES "\"version\"[ \t]*:[ \t]*\\([ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*\\)")
  message(FATAL_ERROR "${INIT}: bl_info has no \"version\": (major, minor, patch)")
endif()
set(bl_info_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
file(STRINGS ${MANIFEST} manifest_lines REGEX "^version[ \t]*=")
if(NOT manifest_lines MATCHES "^version[ \t]*=[ \t]*\"([^\"]*)\"")
  message(FATAL_ERROR "${MANIFEST}: no version = \"...\" line")
endif()
set(manifest_version "${CMAKE_MATCH_1}")
if(NOT bl_info_version STREQUAL manifest_version)
  message(FATAL_ERROR "the add-on's versions differ: bl_info says ${bl_info_version} (${INIT}), "
                      "the manifest ${manifest_version} (${MANIFEST})")
endif()
