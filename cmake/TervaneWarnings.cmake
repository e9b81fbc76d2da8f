# Flags every target of ours links, so no folder copies them.
add_library(tervane_warnings INTERFACE)
target_compile_options(tervane_warnings INTERFACE -Wall -Wextra -Wpedantic)
target_include_directories(tervane_warnings INTERFACE ${CMAKE_SOURCE_DIR})

if(TERVANE_SANITIZE)
  set(TERVANE_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  target_compile_options(tervane_warnings INTERFACE ${TERVANE_SANITIZER_FLAGS})
  target_link_options(tervane_warnings INTERFACE ${TERVANE_SANITIZER_FLAGS})
endif()
