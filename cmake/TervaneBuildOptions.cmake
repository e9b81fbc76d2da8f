# What every target of ours compiles and links with, so no folder copies it: the warnings, the
# repository top as include root, and the sanitizers when TERVANE_SANITIZE is on.
add_library(tervane_build_options INTERFACE)
# The older name, kept as an alias while branches that link it are still landing.
add_library(tervane_warnings ALIAS tervane_build_options)
target_compile_options(tervane_build_options INTERFACE -Wall -Wextra -Wpedantic)
target_include_directories(tervane_build_options INTERFACE ${CMAKE_SOURCE_DIR})

if(TERVANE_SANITIZE)
  set(TERVANE_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  target_compile_options(tervane_build_options INTERFACE ${TERVANE_SANITIZER_FLAGS})
  target_link_options(tervane_build_options INTERFACE ${TERVANE_SANITIZER_FLAGS})
endif()
