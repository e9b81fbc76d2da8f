# SPDX-License-Identifier: MIT
# Which folder may include which: the one written table of the tree's layers, checked against
# every #include line of every source file under the folders it names. Run as a script:
#   cmake -DTERVANE_SOURCE_DIR=<tree> -P cmake/TervaneLayers.cmake
# It names each include that breaks the table and fails; the build runs it (target
# tervane-layers), so such an include fails the build.
#
# A rule is "folder-or-file: what it may include". A file follows the rule of the longest
# folder (or the file itself) that holds it, and may always include within that folder. An
# entry ending in "/" allows a folder, any other entry one file. "<std>" allows angle-bracket
# includes of the standard library (and the compiler's intrinsics) only, "<name>" one outside
# header more; folders without "<std>" may include outside libraries freely. No folder may
# include a header of ours that its rule does not allow, whatever the brackets.

cmake_minimum_required(VERSION 3.25)

# What the whole module may use: the host's declarations, the one door to the platform, the
# byte formats it shares with the program and the resource ids.
set(module_outside "host/ platform/win32.h formats/ resources/resource.h")
# What the host may use of the platform layer: win32.h, the loader's additions and what its own
# window classes need. The window, dialog and paint models behind them stay platform's own.
set(platform_public "platform/win32.h platform/loader.h platform/window_classes.h")
set(TERVANE_LAYERS
  # The module's subsystems, and which of the others each uses.
  "plugin/: ${module_outside} camera/ catalogue/ <std>"
  "catalogue/: ${module_outside} plugin/ camera/ <std>"
  "camera/: ${module_outside} plugin/ catalogue/ <std>"
  "draw/: ${module_outside} plugin/ camera/ catalogue/ <std>"
  "render/: ${module_outside} plugin/ camera/ catalogue/ <std>"
  "ui/: ${module_outside} plugin/ <std>"
  # What the module sees of the outside knows nothing of the module.
  "host/: platform/win32.h <std>"
  "platform/win32.h: <std> <windows.h> <commctrl.h>"  # the real ones, on Windows
  "formats/: <std>"
  "resources/: host/module_texts.h"  # the error ids the host shares
  # The platform layer is ours behind win32.h; it knows no module and no host.
  "platform/: "
  # The reference host: never a module header.
  "studio/text/: "
  "studio/image/: studio/text/"
  "studio/host/: host/ ${platform_public}"
  "studio/scene/: host/ studio/host/ studio/text/"
  # The program's side of the module: finding it, loading it, its settings and its errors.
  "studio/module/: host/ formats/ ${platform_public} studio/text/"
  # Star files made from catalogues know nothing of the module or of frames.
  "studio/catalogue/: host/ formats/ studio/text/"
  # Making frames: the module through its loader, the scene, the images.
  "studio/render/: host/ formats/ ${platform_public} studio/host/ studio/image/ studio/module/ studio/scene/
                   studio/text/"
  # The farm puts a shot's frames on a cluster as render commands and judges them as the renderer
  # does; the render command's parser it is handed, never a command of its own.
  "studio/farm/: host/ formats/ ${platform_public} studio/host/ studio/image/ studio/module/ studio/render/
                 studio/scene/ studio/text/"
  # The thin commands, over everything the program has; they also pick the display: headless,
  # or the on-screen one.
  "studio/cli/: host/ formats/ ${platform_public} platform/display/display.h
                platform/display/fltk/fltk_display.h studio/catalogue/ studio/farm/ studio/host/ studio/image/
                studio/module/ studio/render/ studio/scene/ studio/text/"
)

if(NOT TERVANE_SOURCE_DIR)
  message(FATAL_ERROR "layers: set TERVANE_SOURCE_DIR to the tree to check")
endif()

# The table, as parallel lists of owners and their allowed entries.
set(owners)
set(top_folders)
foreach(rule IN LISTS TERVANE_LAYERS)
  string(FIND "${rule}" ":" colon)
  string(SUBSTRING "${rule}" 0 ${colon} owner)
  math(EXPR after "${colon} + 1")
  string(SUBSTRING "${rule}" ${after} -1 allowed)
  string(STRIP "${allowed}" allowed)
  string(REGEX REPLACE "[ \t\n]+" ";" allowed "${allowed}")
  list(APPEND owners "${owner}")
  string(MAKE_C_IDENTIFIER "${owner}" key)
  set(allowed_${key} "${allowed}")
  string(REGEX REPLACE "/.*" "" top "${owner}")
  list(APPEND top_folders "${top}")
endforeach()
list(REMOVE_DUPLICATES top_folders)

# The rule a repository path follows: the longest owner that is the path or holds it.
function(rule_of path out)
  set(best "")
  string(LENGTH "${path}" path_length)
  foreach(owner IN LISTS owners)
    string(LENGTH "${owner}" length)
    if(length GREATER path_length)
      continue()
    endif()
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL owner)
      string(LENGTH "${best}" best_length)
      if(length GREATER best_length)
        set(best "${owner}")
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Whether an allowed list (or the owner's own folder) admits a repository path.
function(admits owner allowed path out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(entry IN LISTS allowed ITEMS "${owner}")
    if(entry MATCHES "/$")
      string(LENGTH "${entry}" length)
      string(SUBSTRING "${path}" 0 ${length} head)
      if(head STREQUAL entry)
        set(${out} TRUE PARENT_SCOPE)
      endif()
    elseif(path STREQUAL entry)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(globs)
foreach(top IN LISTS top_folders)
  foreach(ext IN ITEMS h cpp rc)
    list(APPEND globs "${TERVANE_SOURCE_DIR}/${top}/*.${ext}")
  endforeach()
endforeach()
file(GLOB_RECURSE sources RELATIVE "${TERVANE_SOURCE_DIR}" ${globs})
list(SORT sources)

set(refusals 0)
foreach(source IN LISTS sources)
  rule_of("${source}" owner)
  if(owner STREQUAL "")
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${owner}" key)
  set(allowed "${allowed_${key}}")
  get_filename_component(source_dir "${source}" DIRECTORY)
  file(STRINGS "${TERVANE_SOURCE_DIR}/${source}" lines)
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(bracket "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "/.*" "" first "${name}")
    if(bracket STREQUAL "\"" AND (name MATCHES "^\\.\\.?/"
                                   OR EXISTS "${TERVANE_SOURCE_DIR}/${source_dir}/${name}"))
      # Beside the including file or relative to it: name it from the top.
      cmake_path(SET target NORMALIZE "${source_dir}/${name}")
    elseif(bracket STREQUAL "\"" OR (name MATCHES "/" AND first IN_LIST top_folders))
      set(target "${name}")
    elseif("<${name}>" IN_LIST allowed)
      continue()  # an outside header the rule names
    elseif("<std>" IN_LIST allowed AND NOT name MATCHES "[/.]" AND NOT name MATCHES "intrin\\.h$")
      continue()  # a standard header
    elseif("<std>" IN_LIST allowed AND name MATCHES "^[a-z0-9]*intrin\\.h$")
      continue()  # the compiler's intrinsics
    elseif("<std>" IN_LIST allowed)
      message(SEND_ERROR "layers: ${source}:${line_number} includes <${name}>, but ${owner} may "
                         "use only the standard library from outside the tree")
      math(EXPR refusals "${refusals} + 1")
      continue()
    else()
      continue()  # an outside library, where the folder may use one
    endif()
    admits("${owner}" "${allowed}" "${target}" ok)
    if(NOT ok)
      list(TRANSFORM allowed REPLACE "^<std>$" "the standard library")
      string(REPLACE ";" ", " allowed_text "${allowed}")
      if(allowed_text STREQUAL "")
        set(allowed_text "nothing outside itself")
      else()
        set(allowed_text "only ${allowed_text}")
      endif()
      message(SEND_ERROR "layers: ${source}:${line_number} includes ${target}, but ${owner} may "
                         "include ${allowed_text} (table in cmake/TervaneLayers.cmake)")
      math(EXPR refusals "${refusals} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH sources checked)
if(refusals GREATER 0)
  message(FATAL_ERROR "layers: ${refusals} include(s) break the layering")
endif()
message(STATUS "layers: the includes of ${checked} files follow the table")
