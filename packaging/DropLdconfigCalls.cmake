# Run by cpack once the package is built (CPACK_POST_BUILD_SCRIPTS). CPack gives a package with
# libraries under usr/lib maintainer scripts that run ldconfig, but ours are private: they lie
# in usr/lib/kovrel, where ldconfig never looks, and the programs find them by their run path.
# Such scripts only slow every install and remove, so the package is built again without them.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${DPKG_DEB} --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    set(file "${tree}/DEBIAN/${script}")
    if(NOT EXISTS "${file}")
      continue()
    endif()
    file(READ "${file}" text)
    # Only the scripts CPack made, whose one job is ldconfig, go.
    string(REGEX REPLACE "#[^\n]*\n|set -e\n|\n" "" rest "${text}")
    string(REGEX REPLACE "if \\[ \"\\$1\" = \"[a-z]+\" \\]; then[ \t]*ldconfig[ \t]*fi" "" rest "${rest}")
    string(STRIP "${rest}" rest)
    if(NOT rest STREQUAL "")
      message(FATAL_ERROR "${script} of ${package} does more than run ldconfig: ${text}")
    endif()
    file(REMOVE "${file}")
  endforeach()
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
