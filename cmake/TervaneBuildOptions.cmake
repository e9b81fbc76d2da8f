# SPDX-License-Identifier: MIT
# What every target of ours compiles and links with, so no folder copies it: the warnings and
# the sanitizers when TERVANE_SANITIZE is on (tervane_build_flags), and with them the repository
# top as include root (tervane_build_options). The module takes the flags with a narrower root.
# The Windows project includes this file too, with TERVANE_ROOT as the top of the sources.
if(NOT DEFINED TERVANE_ROOT)
  set(TERVANE_ROOT ${CMAKE_SOURCE_DIR})
endif()
add_library(tervane_build_flags INTERFACE)
add_library(tervane_build_options INTERFACE)
target_link_libraries(tervane_build_options INTERFACE tervane_build_flags)
target_compile_options(tervane_build_flags INTERFACE -Wall -Wextra -Wpedantic)
# CI builds turn every warning into an error (TERVANE_WERROR=1 in the environment, or -D).
option(TERVANE_WERROR "Treat compiler warnings as errors" "$ENV{TERVANE_WERROR}")
if(TERVANE_WERROR)
  target_compile_options(tervane_build_flags INTERFACE -Werror)
endif()
# g++ 12 at -O3 (Release) warns of overlapping copies and overflows inside the standard
# library's own string concatenation and vector insertion, where there are none (GCC bugs
# 105329, 105651, 106199; fixed in 13). Those two warnings are off there, and only there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tervane_build_flags INTERFACE "$<$<CONFIG:Release>:-Wno-restrict;-Wno-stringop-overflow>")
endif()
target_include_directories(tervane_build_options INTERFACE ${TERVANE_ROOT})

if(TERVANE_SANITIZE)
  set(TERVANE_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  target_compile_options(tervane_build_flags INTERFACE ${TERVANE_SANITIZER_FLAGS})
  target_link_options(tervane_build_flags INTERFACE ${TERVANE_SANITIZER_FLAGS})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/TervaneModuleRoot.cmake)
