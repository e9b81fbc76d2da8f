# SPDX-License-Identifier: MIT
# tervane_add_module(TARGET OBJECTS_TARGET EXPORTS_FILE):
# a plug-in module named exactly <OUTPUT_NAME>.flt, hidden visibility, only the listed exports.
function(tervane_add_module target objects exports output_name)
  add_library(${target} SHARED $<TARGET_OBJECTS:${objects}>)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".flt" OUTPUT_NAME ${output_name})
  target_link_libraries(${target} PRIVATE ${objects} tervane_build_options)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${exports}" "LINKER:--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
endfunction()
