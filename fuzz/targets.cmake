# SPDX-License-Identifier: MIT
# The fuzz targets, their sources and libraries; fuzz/CMakeLists.txt and the replay test
# both read this list, so a new target is replayed as soon as it exists.
set(TERVANE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TERVANE_FUZZ_TARGETS settings star_database map_join gltf plate command_line setup_dialog)

set(harness ${TERVANE_FUZZ_DIR}/module_harness.cpp)
set(module_libs tervane-module tervane-studio-render tervane-studio-catalogue tervane-studio-module tervane-studio)

set(TERVANE_FUZZ_SOURCES_settings ${TERVANE_FUZZ_DIR}/settings_fuzz.cpp ${harness})
set(TERVANE_FUZZ_LIBS_settings ${module_libs})
set(TERVANE_FUZZ_SOURCES_star_database ${TERVANE_FUZZ_DIR}/star_database_fuzz.cpp ${harness})
set(TERVANE_FUZZ_LIBS_star_database ${module_libs})
set(TERVANE_FUZZ_SOURCES_map_join ${TERVANE_FUZZ_DIR}/map_join_fuzz.cpp ${harness})
set(TERVANE_FUZZ_LIBS_map_join ${module_libs})
set(TERVANE_FUZZ_SOURCES_gltf ${TERVANE_FUZZ_DIR}/gltf_fuzz.cpp ${harness})
set(TERVANE_FUZZ_LIBS_gltf ${module_libs})
set(TERVANE_FUZZ_SOURCES_plate ${TERVANE_FUZZ_DIR}/plate_fuzz.cpp ${harness})
set(TERVANE_FUZZ_LIBS_plate ${module_libs})
# The commands' own files, for their options; their callbacks are replaced, nothing runs.
set(TERVANE_FUZZ_SOURCES_command_line ${TERVANE_FUZZ_DIR}/command_line_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/studio/cli/render_command.cpp ${CMAKE_SOURCE_DIR}/studio/cli/settings_command.cpp
    ${CMAKE_SOURCE_DIR}/studio/cli/catalogue_command.cpp)
set(TERVANE_FUZZ_LIBS_command_line tervane-studio-render tervane-studio-catalogue tervane-studio-module tervane-studio CLI11::CLI11 fmt::fmt)
set(TERVANE_FUZZ_SOURCES_setup_dialog ${TERVANE_FUZZ_DIR}/setup_dialog_fuzz.cpp ${harness})
set(TERVANE_FUZZ_LIBS_setup_dialog ${module_libs})
