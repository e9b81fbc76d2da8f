# SPDX-License-Identifier: MIT
# Run as a script at build time: makes the manual page tervane(1), gzipped, from the built
# program's own help texts, so the page never drifts from the program. help2man writes the
# page from `tervane --help`; the COMMANDS section holds the `--help` of every command,
# found by following each "Subcommands:" list.
# The build tree's program names its build-tree module and star folder in those texts; the
# page names the installed ones instead (INSTALLED_MODULE, INSTALLED_STARS), and the script
# fails if any path of the build machine (FORBIDDEN, a list) is left in it.
#   PROGRAM HELP2MAN BUILD_MODULE BUILD_STARS INSTALLED_MODULE INSTALLED_STARS INSTALLED_EXAMPLES
#   VERSION OUT FORBIDDEN
cmake_policy(VERSION 3.25)
foreach(path BUILD_MODULE BUILD_STARS)
  if(${path} STREQUAL "" OR ${path} STREQUAL "/")
    message(FATAL_ERROR "${path} is not a path: ${${path}}")
  endif()
endforeach()
set(work ${OUT}.work)
file(MAKE_DIRECTORY ${work})

# Help texts hold ';' and brackets, which CMake lists would split or join on; each line is
# carried as a list element with them swapped for these stand-ins.
string(ASCII 1 semicolon)
string(ASCII 2 open)
string(ASCII 3 close)

function(help_lines out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "`tervane ${ARGN} --help` failed: ${err}")
  endif()
  string(REPLACE "${BUILD_MODULE}" "${INSTALLED_MODULE}" text "${text}")
  string(REPLACE "${BUILD_STARS}" "${INSTALLED_STARS}" text "${text}")
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as roff: backslashes and hyphens escaped, a leading '.' or '\'' made literal.
function(roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  string(REPLACE "${semicolon}" ";" text "${text}")
  string(REPLACE "${open}" "[" text "${text}")
  string(REPLACE "${close}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets page to one .SS subsection for the command, then one for each of its subcommands.
function(document_command page)
  help_lines(lines ${ARGN})
  string(REPLACE ";" " " name "tervane;${ARGN}")
  set(body "")
  set(block description)
  set(summary "")
  set(subcommands "")
  set(synopsis "${name}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Usage: [^ ]+(.*)$")
      set(synopsis "${name}${CMAKE_MATCH_1}")
      set(block usage)
    elseif(line MATCHES "^(Options|Positionals|Subcommands):$")
      set(block ${CMAKE_MATCH_1})
    elseif(line STREQUAL "")
      if(NOT block STREQUAL description)
        set(block footer)
      endif()
    elseif(block MATCHES "^(Options|Positionals|Subcommands)$")
      # "  TERM  DESCRIPTION", or a long "  TERM" alone with the description on the lines below.
      # (if() evaluates both sides of an OR, and a failed match clears CMAKE_MATCH_n.)
      set(term "")
      if(line MATCHES "^  ([^ ]+( [^ ]+)*)  +([^ ].*)$")
        set(term "${CMAKE_MATCH_1}")
        set(text "${CMAKE_MATCH_3}")
      elseif(line MATCHES "^  ([^ ]+( [^ ]+)*)$")
        set(term "${CMAKE_MATCH_1}")
        set(text "")
      endif()
      if(NOT term STREQUAL "")
        if(term MATCHES "^(-h,--help|--help-all)( |$)")
          set(skip TRUE)
          continue()
        endif()
        set(skip FALSE)
        if(block STREQUAL Subcommands)
          list(APPEND subcommands "${term}")
          continue()
        endif()
        string(REGEX MATCH "^[^ ]+" first "${term}")
        string(LENGTH "${first}" n)
        string(SUBSTRING "${term}" ${n} -1 rest)
        roff(first "${first}")
        roff(rest "${rest}")
        roff(text "${text}")
        if(block STREQUAL Positionals)
          string(APPEND body ".TP\n\\fI${first}\\fR${rest}\n")
        else()
          string(APPEND body ".TP\n\\fB${first}\\fR${rest}\n")
        endif()
        if(NOT text STREQUAL "")
          string(APPEND body "${text}\n")
        endif()
      elseif(line MATCHES "^ +([^ ].*)$" AND NOT skip)
        roff(text "${CMAKE_MATCH_1}")
        string(APPEND body "${text}\n")
      endif()
    else()
      roff(text "${line}")
      if(block STREQUAL footer)
        string(APPEND body ".PP\n${text}\n")
      elseif(block STREQUAL description)
        string(APPEND summary "${text}\n")
      endif()
    endif()
  endforeach()
  roff(synopsis "${synopsis}")
  set(own ".SS \"${synopsis}\"\n${summary}${body}")
  foreach(sub IN LISTS subcommands)
    document_command(sub_page ${ARGN} ${sub})
    string(APPEND own "${sub_page}")
  endforeach()
  set(${page} "${own}" PARENT_SCOPE)
endfunction()

set(commands "")
help_lines(top)
set(in_subcommands FALSE)
foreach(line IN LISTS top)
  if(line STREQUAL "Subcommands:")
    set(in_subcommands TRUE)
  elseif(in_subcommands AND line MATCHES "^  ([^ ]+)")
    document_command(command_page ${CMAKE_MATCH_1})
    string(APPEND commands "${command_page}")
  elseif(line STREQUAL "")
    set(in_subcommands FALSE)
  endif()
endforeach()

get_filename_component(installed_share ${INSTALLED_EXAMPLES} DIRECTORY)
file(WRITE ${work}/sections.h2m
"[COMMANDS]
${commands}
[FILES]
.TP
.I ${INSTALLED_MODULE}
The module the program loads unless \\fB\\-\\-module\\fR names another.
.TP
.I ${INSTALLED_STARS}
The program's own star folder: the last folder searched for a star database file
(settings field \\fBfileName\\fR, default \\fBearth.stb\\fR, the sky as seen from Earth).
.TP
.I ${INSTALLED_EXAMPLES}/orion.gltf
An example scene, a camera looking at Orion:
\\fBtervane render \\-\\-scene ${INSTALLED_EXAMPLES}/orion.gltf \\-\\-set useFile=1\\fR.
.TP
.I ${installed_share}/blender/tervane_stars.zip
The Blender add-on, which \\fBtervane blender\\-addon install\\fR puts into the user's Blender.
.PP
The program finds the module and the star folder relative to its own executable, so an
installed tree may be moved as a whole.
[BLENDER]
The add-on \\fBtervane_stars\\fR draws the star field into Blender's own renders, through the
scene's active camera, with this program. Install it once per user:
.PP
.RS
\\fBtervane blender\\-addon install\\fR [\\fB\\-\\-blender\\fR \\fIPROGRAM\\fR]
.RE
.PP
It installs the add-on that came with this program, tells it to use this program and
enables it. Then Render Properties > Stars holds the settings, in the sub-panels Sky, Size
and Brightness, Motion Blur, Colours and Advanced, with presets in its header (\\fIFilter
defaults\\fR, \\fIReal sky, HD\\fR). Turn Film > Transparent on: the stars show where the render is
transparent. Output frames must be PNG or OpenEXR. \\fBblender \\-b shot.blend \\-a\\fR (or
\\fB\\-f\\fR \\fIN\\fR) renders every frame with its stars; everything a frame needs (the program, the
camera, the settings, the star file, the output format) is checked before the first frame,
and an error stops the render with exit code 1 and one line starting \\fBStars:\\fR. With
Blender's motion blur on, the stars' blur covers Blender's shutter.
")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${VERSION}
          "--name=renders star fields with the Tervane.flt image-filter module"
          --include=${work}/sections.h2m --output=${work}/tervane.1 ${PROGRAM}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man could not make the manual page from ${PROGRAM}")
endif()
file(READ ${work}/tervane.1 page)
foreach(path IN LISTS FORBIDDEN)
  string(REPLACE "-" "\\-" escaped "${path}")
  string(FIND "${page}" "${path}" at)
  string(FIND "${page}" "${escaped}" escapedAt)
  if(NOT at EQUAL -1 OR NOT escapedAt EQUAL -1)
    message(FATAL_ERROR "the manual page would name ${path} of the build machine: ${work}/tervane.1")
  endif()
endforeach()
# -n: no file name or time stamp in the header, so the same page gives the same bytes.
execute_process(COMMAND gzip -9 -n -c ${work}/tervane.1 OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${work}/tervane.1")
endif()
