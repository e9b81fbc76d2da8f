# SPDX-License-Identifier: MIT
# Builds a small tree with includes the layers must refuse beside ones they must admit, runs
# the checker on it and checks that it fails naming exactly the refused lines.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${SCRATCH}")
# file | its text | the refusal expected for its first line, or "" where it must pass
set(cases
  "draw/uses_host.cpp|#include \"studio/host/bitmap_impl.h\"|includes studio/host/bitmap_impl.h, but draw/ may include only"
  "draw/uses_ui.cpp|#include \"ui/setup_dialog.h\"|includes ui/setup_dialog.h, but draw/"
  "draw/uses_platform.cpp|#include \"platform/gdi.h\"|includes platform/gdi.h, but draw/"
  "draw/uses_library.cpp|#include <png.h>|includes <png.h>, but draw/ may use only the standard library"
  "draw/angled_ours.cpp|#include <studio/cli/options.h>|includes studio/cli/options.h, but draw/"
  "ui/parent.cpp|#include \"../studio/text/x.h\"|includes studio/text/x.h, but ui/"
  "host/knows_module.h|#include \"plugin/stars_filter.h\"|includes plugin/stars_filter.h, but host/"
  "platform/win32.h|#include \"platform/window_model.h\"|includes platform/window_model.h, but platform/win32.h"
  "platform/loader.cpp|#include \"catalogue/catalogue.h\"|includes catalogue/catalogue.h, but platform/ may include nothing outside itself"
  "formats/fields.h|#include \"host/types.h\"|includes host/types.h, but formats/"
  "studio/cli/render.cpp|#include \"camera/projection.h\"|includes camera/projection.h, but studio/cli/"
  "studio/image/plate.cpp|#include \"studio/host/bitmap_impl.h\"|includes studio/host/bitmap_impl.h, but studio/image/"
  "studio/host/reaches_in.cpp|#include \"platform/window_model.h\"|includes platform/window_model.h, but studio/host/"
  "studio/cli/paints.cpp|#include \"platform/gdi.h\"|includes platform/gdi.h, but studio/cli/"
  "studio/render/uses_command.cpp|#include \"studio/cli/commands.h\"|includes studio/cli/commands.h, but studio/render/"
  "studio/render/uses_farm.cpp|#include \"studio/farm/farm_manifest.h\"|includes studio/farm/farm_manifest.h, but studio/render/"
  "studio/farm/uses_command.cpp|#include \"studio/cli/commands.h\"|includes studio/cli/commands.h, but studio/farm/"
  "studio/module/uses_render.cpp|#include \"studio/render/render_plan.h\"|includes studio/render/render_plan.h, but studio/module/"
  "studio/catalogue/uses_module.cpp|#include \"studio/module/loaded_module.h\"|includes studio/module/loaded_module.h, but studio/catalogue/"
  "studio/host/fine.cpp|#include \"platform/window_classes.h\"|"
  "studio/cli/fine_display.cpp|#include \"platform/display/fltk/fltk_display.h\"|"
  "studio/farm/fine.cpp|#include \"studio/render/frame_names.h\"|"
  "studio/render/fine.cpp|#include \"studio/module/loaded_module.h\"|"
  "studio/cli/fine_farm.cpp|#include \"studio/farm/farm_slurm.h\"|"
  "draw/fine.cpp|#include \"host/bitmap.h\"|"
  "draw/fine_std.cpp|  #  include <cstdint>|"
  "draw/fine_intrinsics.cpp|#include <emmintrin.h>|"
  "draw/fine_graph.cpp|#include \"camera/projection.h\"|"
  "draw/fine_door.cpp|#include \"platform/win32.h\"|"
  "draw/fine_local.cpp|#include \"fine_local.h\"|"
  "draw/fine_local.h|#include <cstddef>|"
  "ui/fine_ids.cpp|#include \"resources/resource.h\"|"
  "render/fine_formats.cpp|#include \"formats/star_file.h\"|"
  "platform/fine_inside.cpp|#include \"platform/window_model.h\"|"
  "platform/fine_library.cpp|#include <dlfcn.h>|"
  "studio/cli/fine.cpp|#include \"studio/scene/scene.h\"|"
  "resources/tervane.rc|#include \"resource.h\"|"
  "resources/resource.h|#pragma once|"
  "resources/shared_ids.h|#include \"../host/module_texts.h\"|"
  "resources/reaches_host.h|#include \"../host/bitmap.h\"|includes host/bitmap.h, but resources/ may include only host/module_texts.h"
  "tests/anything.cpp|#include \"platform/gdi.h\"|"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 text)
  file(WRITE "${SCRATCH}/${file}" "// a case\n${text}\n")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DTERVANE_SOURCE_DIR=${SCRATCH} -P ${CHECKER}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
# The checker wraps long messages; read them as one line.
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
set(failures "")
if(result EQUAL 0)
  string(APPEND failures "the checker passed a tree with refused includes\n")
endif()
set(refused 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(LENGTH fields count)
  list(GET fields 0 file)
  set(expected "")
  if(count GREATER 2)
    list(GET fields 2 expected)
  endif()
  string(FIND "${flat}" "layers: ${file}:" at)
  if(expected STREQUAL "")
    if(NOT at EQUAL -1)
      string(APPEND failures "${file} was refused but follows the table\n")
    endif()
  else()
    math(EXPR refused "${refused} + 1")
    string(FIND "${flat}" "layers: ${file}:2 ${expected}" at)
    if(at EQUAL -1)
      string(APPEND failures "${file}: expected \"${file}:2 ${expected}\"\n")
    endif()
  endif()
endforeach()
string(FIND "${flat}" "layers: ${refused} include(s) break the layering" at)
if(at EQUAL -1)
  string(APPEND failures "the summary does not count ${refused} refusals\n")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}checker output:\n${out}")
endif()
