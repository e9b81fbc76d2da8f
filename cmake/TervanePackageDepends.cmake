# SPDX-License-Identifier: MIT
# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the package's files are staged: the package's
# Depends from dpkg-shlibdeps over its ELF files. cpack's own CPACK_DEBIAN_PACKAGE_SHLIBDEPS
# would do the same, but whenever it sees a shared object under /usr/lib it also writes a
# postinst and a postrm that run ldconfig. Our libraries live in the private lib/tervane,
# which the dynamic linker never searches (the program and module reach them through
# $ORIGIN run paths), and dpkg's own trigger runs ldconfig where it is needed, so those
# scripts would do nothing but keep dpkg's record of a removed package until it is purged.
set(staged ${CPACK_TEMPORARY_DIRECTORY})
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false "${staged}/*")
set(elf_files)
foreach(file IN LISTS staged_files)
  if(NOT IS_SYMLINK "${file}")
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${file}")
    endif()
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "TervanePackageDepends: no ELF file staged under ${staged}")
endif()

find_program(shlibdeps dpkg-shlibdeps)
if(NOT shlibdeps)
  message(FATAL_ERROR "dpkg-shlibdeps is needed for the package's Depends (Debian package dpkg-dev)")
endif()
# dpkg-shlibdeps reads debian/control in its working folder, and takes the folder holding
# DEBIAN as the package's root when it resolves $ORIGIN; neither may end up in the package.
set(scratch ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
file(REMOVE_RECURSE "${scratch}")
file(WRITE "${scratch}/debian/control" "")
file(MAKE_DIRECTORY "${staged}/DEBIAN")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${shlibdeps} --ignore-missing-info -O ${elf_files}
  WORKING_DIRECTORY "${scratch}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${scratch}" "${staged}/DEBIAN")
if(NOT result EQUAL 0 OR NOT output MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps over ${elf_files} answered ${result}:\n${output}\n${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
