# Installation and adoption: `cmake --install` puts the two libraries (versioned SONAMEs) in
# lib/, their headers in include/brevon/, pkg-config files and the CMake package `Brevon`
# (targets Brevon::brevon and Brevon::caldrenix). Used from a parent project through
# add_subdirectory, the same names work: Brevon::brevon, Brevon::caldrenix and <brevon/...>.
include(CMakePackageConfigHelpers)

# The installed header layout, also in the build tree, so code written against the installed
# headers (<brevon/caldrenix.h>) builds the same way in a parent project. The card header then
# finds the link header beside it, as it does once installed.
set(BREVON_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/link/brevon.h ${PROJECT_SOURCE_DIR}/cards/caldrenix.h)
foreach(header ${BREVON_PUBLIC_HEADERS})
  get_filename_component(name ${header} NAME)
  configure_file(${header} ${PROJECT_BINARY_DIR}/include/brevon/${name} COPYONLY)
endforeach()

add_library(Brevon::brevon ALIAS brevon)
add_library(Brevon::caldrenix ALIAS caldrenix)

# Installed files carry no path into the build tree: libcaldrenix finds libbrevon beside itself,
# the programs find both in the library folder relative to their own.
file(RELATIVE_PATH BREVON_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
set_target_properties(brevon caldrenix PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(ccdtool ccdsim PROPERTIES INSTALL_RPATH "$ORIGIN/${BREVON_BIN_TO_LIB}")

install(TARGETS brevon caldrenix EXPORT BrevonTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${BREVON_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brevon)
# The command-line tool and the simulated reader belong to this project's own installation, not to
# a parent project's.
if(PROJECT_IS_TOP_LEVEL)
  install(TARGETS ccdtool ccdsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(BREVON_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brevon)
install(EXPORT BrevonTargets NAMESPACE Brevon:: DESTINATION ${BREVON_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BrevonConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/BrevonConfig.cmake INSTALL_DESTINATION ${BREVON_CMAKE_DIR})
# Same major version: compatible (the SONAME changes with the major version).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BrevonConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BrevonConfig.cmake ${PROJECT_BINARY_DIR}/BrevonConfigVersion.cmake
        DESTINATION ${BREVON_CMAKE_DIR})

# pkg-config files locate the prefix from their own folder, so an installation moved with
# `cmake --install --prefix` (or DESTDIR) stays usable.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(BREVON_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(BREVON_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(BREVON_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH BREVON_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" BREVON_PC_UP "${BREVON_PC_UP}")
  set(BREVON_PC_PREFIX "\${pcfiledir}/${BREVON_PC_UP}")
endif()
foreach(pc brevon caldrenix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
