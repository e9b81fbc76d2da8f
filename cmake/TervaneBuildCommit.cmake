# SPDX-License-Identifier: MIT
# Run as a script at every build: writes OUT, a header naming the git commit SOURCE_DIR is
# checked out at (empty outside a checkout), and rewrites it only when that changes, so a
# build of the same commit compiles nothing again.
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE commit RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(modified false)
if(failed)
  set(commit "")
else()
  # --no-optional-locks: a build must never hold the index lock a user's git command wants.
  execute_process(COMMAND git --no-optional-locks -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE changes ERROR_QUIET)
  if(NOT changes STREQUAL "")
    set(modified true)
  endif()
endif()
set(text "// Written by cmake/TervaneBuildCommit.cmake at build time.\n#pragma once\n\nnamespace studio {\ninline constexpr const char* buildCommit = \"${commit}\";\ninline constexpr bool buildModified = ${modified};\n}  // namespace studio\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
