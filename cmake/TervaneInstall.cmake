# SPDX-License-Identifier: MIT
# Install rules and the Debian package. The installed tree:
#   bin/tervane
#   lib/tervane/         Tervane.flt and the two host libraries it and the program load
#   share/tervane/       stars/ (earth.stb, earth.tvs, deep.stb, deep.tvs), examples/*.gltf,
#                        blender/tervane_stars.zip
#   share/doc/tervane/   README.md, copyright, changelog.gz
#   share/man/man1/      tervane.1.gz
# blender/ installs its own zip. The program finds lib/tervane and share/tervane/stars
# relative to its own folder (studio/module/program_paths.cpp), so any prefix works, moved or not.
set(TERVANE_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/tervane)
set(TERVANE_INSTALL_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/tervane)
set(TERVANE_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tervane)

set_target_properties(tervane PROPERTIES INSTALL_RPATH "$ORIGIN/${TERVANE_BIN_TO_MODULE_DIR}")
set_target_properties(Tervane tervane-host tervane-platform PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS tervane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Tervane tervane-host tervane-platform LIBRARY DESTINATION ${TERVANE_INSTALL_MODULE_DIR})

if(TARGET earth-stars)
  install(FILES ${TERVANE_STAR_DIR}/earth.stb ${TERVANE_STAR_DIR}/earth.tvs ${TERVANE_STAR_DIR}/deep.stb
                ${TERVANE_STAR_DIR}/deep.tvs DESTINATION ${TERVANE_INSTALL_SHARE_DIR}/stars)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/data/orion.gltf ${CMAKE_SOURCE_DIR}/data/orion-50mm.gltf
              ${CMAKE_SOURCE_DIR}/data/pleiades-200mm.gltf DESTINATION ${TERVANE_INSTALL_SHARE_DIR}/examples)
# The Debian changelog, gzipped as Debian policy wants it: -9 and -n (no name, no time
# stamp), so the same changelog gives the same bytes in every build. Its latest entry must
# be for this version, or the package would describe a release it is not.
set(TERVANE_CHANGELOG ${CMAKE_SOURCE_DIR}/scripts/package/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TERVANE_CHANGELOG})
file(STRINGS ${TERVANE_CHANGELOG} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tervane \\(([^)]+)\\) ")
  message(FATAL_ERROR "${TERVANE_CHANGELOG} does not open with a 'tervane (VERSION) ...' entry: ${changelog_head}")
elseif(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "the latest entry of ${TERVANE_CHANGELOG} is for ${CMAKE_MATCH_1}, but this is ${PROJECT_VERSION}: "
                      "add an entry for ${PROJECT_VERSION} at its top")
endif()
find_program(TERVANE_GZIP gzip REQUIRED)
set(changelog_gz ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${TERVANE_CHANGELOG} ${CMAKE_BINARY_DIR}/package/changelog
  COMMAND ${TERVANE_GZIP} -9nf ${CMAKE_BINARY_DIR}/package/changelog
  DEPENDS ${TERVANE_CHANGELOG}
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(tervane-changelog ALL DEPENDS ${changelog_gz})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/scripts/package/copyright ${changelog_gz}
        DESTINATION ${TERVANE_INSTALL_DOC_DIR})

# The manual page names the installed module and star folder, so it depends on the prefix:
# one page for this build's prefix (cmake --install), and one for the package's /usr when
# that differs, which only the package installs (component package-manual, below).
set(TERVANE_PACKAGE_PREFIX /usr)
find_program(TERVANE_HELP2MAN help2man)
if(NOT TERVANE_HELP2MAN)
  message(FATAL_ERROR "help2man is needed for the manual page (Debian package help2man; scripts/install-deps installs it)")
endif()
function(tervane_manual_page out prefix)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND}
            -DPROGRAM=$<TARGET_FILE:tervane> -DHELP2MAN=${TERVANE_HELP2MAN} -DVERSION=${PROJECT_VERSION} -DOUT=${out}
            -DBUILD_MODULE=$<TARGET_FILE:Tervane> -DBUILD_STARS=${TERVANE_STAR_DIR}/
            -DINSTALLED_MODULE=${prefix}/${TERVANE_INSTALL_MODULE_DIR}/Tervane.flt
            -DINSTALLED_STARS=${prefix}/${TERVANE_INSTALL_SHARE_DIR}/stars/
            -DINSTALLED_EXAMPLES=${prefix}/${TERVANE_INSTALL_SHARE_DIR}/examples
            "-DFORBIDDEN=${CMAKE_SOURCE_DIR};${CMAKE_BINARY_DIR}"
            -P ${CMAKE_SOURCE_DIR}/cmake/TervaneManual.cmake
    DEPENDS tervane Tervane ${CMAKE_SOURCE_DIR}/cmake/TervaneManual.cmake
    COMMENT "Making the manual page tervane(1) for ${prefix}"
    VERBATIM)
endfunction()
set(manual ${CMAKE_BINARY_DIR}/man/tervane.1.gz)
tervane_manual_page(${manual} ${CMAKE_INSTALL_PREFIX})
set(manual_targets ${manual})
install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL TERVANE_PACKAGE_PREFIX)
  set(package_manual ${CMAKE_BINARY_DIR}/man/package/tervane.1.gz)
  tervane_manual_page(${package_manual} ${TERVANE_PACKAGE_PREFIX})
  list(APPEND manual_targets ${package_manual})
  install(FILES ${package_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT package-manual EXCLUDE_FROM_ALL)
  set(package_manual_component package-manual)
else()
  set(package_manual_component manual)
endif()
add_custom_target(tervane-manual ALL DEPENDS ${manual_targets})

# The Debian package: scripts/make-package runs cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tervane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${TERVANE_PACKAGE_PREFIX})
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};Tervane;Unspecified;/"
    "${CMAKE_BINARY_DIR};Tervane;${package_manual_component};/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "star-field image filter module and its reference host program")
# Lines of the long description stay under 80 columns, as dpkg and lintian want them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tervane.flt draws a field of stars, from a random sky or a star database, into\n"
    "every rendered frame of an animation host. The tervane program loads the module\n"
    "as a host does and renders glTF 2.0 scenes over PNG or OpenEXR plates.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
# Whoever builds a package to hand on names themselves here. The default is the project's
# name at a .invalid address (RFC 2606): the project has no list to write to yet, and a made-up
# real-looking domain could belong to somebody.
set(TERVANE_PACKAGE_MAINTAINER "Tervane developers <tervane@packages.invalid>"
    CACHE STRING "The Debian package's Maintainer, as 'Full Name <address>'")
if(NOT TERVANE_PACKAGE_MAINTAINER MATCHES "^[^<>@,]*[^<>@, ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
  message(FATAL_ERROR "TERVANE_PACKAGE_MAINTAINER is '${TERVANE_PACKAGE_MAINTAINER}', not 'Full Name <user@domain>'")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TERVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from dpkg-shlibdeps, which follows the $ORIGIN run paths to our own libraries in
# the staged lib/tervane; run by our own script rather than cpack's SHLIBDEPS, which would
# add maintainer scripts calling ldconfig (the script says why they are not wanted).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/TervanePackageDepends.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
