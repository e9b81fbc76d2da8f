# What every target of ours compiles and links with, so no folder copies it: the warnings, the
# repository top as include root, and the sanitizers when TERVANE_SANITIZE is on.
add_library(tervane_build_options INTERFACE)
target_compile_options(tervane_build_options INTERFACE -Wall -Wextra -Wpedantic)
# CI builds turn every warning into an error (TERVANE_WERROR=1 in the environment, or -D).
option(TERVANE_WERROR "Treat compiler warnings as errors" "$ENV{TERVANE_WERROR}")
if(TERVANE_WERROR)
  target_compile_options(tervane_build_options INTERFACE -Werror)
endif()
target_include_directories(tervane_build_options INTERFACE ${CMAKE_SOURCE_DIR})

if(TERVANE_SANITIZE)
  set(TERVANE_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  target_compile_options(tervane_build_options INTERFACE ${TERVANE_SANITIZER_FLAGS})
  target_link_options(tervane_build_options INTERFACE ${TERVANE_SANITIZER_FLAGS})
endif()
