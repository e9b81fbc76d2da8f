# SPDX-License-Identifier: MIT
# The module's include root: a folder of links to just what the module may include (its own
# folders, host/, formats/, platform/win32.h and resources/resource.h), so that the compiler
# itself finds no other header of ours for a module source.

# The top of the sources: the checkout here, TERVANE_ROOT in the Windows project.
if(DEFINED TERVANE_ROOT)
  set(top ${TERVANE_ROOT})
else()
  set(top ${CMAKE_SOURCE_DIR})
endif()
set(TERVANE_MODULE_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include-roots/module)
file(REMOVE_RECURSE ${TERVANE_MODULE_INCLUDE_ROOT})
file(MAKE_DIRECTORY ${TERVANE_MODULE_INCLUDE_ROOT})
foreach(folder IN ITEMS plugin catalogue camera draw render ui host formats)
  file(CREATE_LINK ${top}/${folder} ${TERVANE_MODULE_INCLUDE_ROOT}/${folder} SYMBOLIC)
endforeach()
foreach(header IN ITEMS platform/win32.h resources/resource.h)
  get_filename_component(folder ${TERVANE_MODULE_INCLUDE_ROOT}/${header} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${top}/${header} ${TERVANE_MODULE_INCLUDE_ROOT}/${header} SYMBOLIC)
endforeach()
