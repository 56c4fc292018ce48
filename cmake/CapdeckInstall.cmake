# The installed layout, as a Linux desktop program has it:
#   bin/Capdeck, bin/capdeck, bin/lensport       links into the program folder
#   <libdir>/capdeck/                            the program folder: Capdeck, lensport, every
#                                                module and plug-in, lmdhost.so = chosen driver
#   share/capdeck/                               the shipped data a user's data folder is
#                                                seeded from on first start
#   share/applications, share/icons/hicolor, share/metainfo   the desktop's view of it
# The program finds everything relative to its own file (/proc/self/exe follows the links
# in bin/ to the program folder; modules carry an $ORIGIN run path), so an installation
# works under any prefix and never reaches back into the build tree.
include(GNUInstallDirs)

set(CAPDECK_APP_ID "com.quorvel.LumettaCapture")
set(CAPDECK_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBDIR}/capdeck")
set(CAPDECK_INSTALL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/capdeck")
# The shipped data as the program sees it from its folder, compiled into the program.
file(RELATIVE_PATH CAPDECK_SHIPPED_DATA_FROM_PROGRAM "/prefix/${CAPDECK_INSTALL_PROGRAM_DIR}"
     "/prefix/${CAPDECK_INSTALL_DATA_DIR}")
file(RELATIVE_PATH capdeck_program_from_bin "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${CAPDECK_INSTALL_PROGRAM_DIR}")
set(CAPDECK_INSTALL_LINKS ${CMAKE_BINARY_DIR}/install-links)

# A relative symbolic link made in the build tree and installed as it is.
function(_capdeck_install_link name target destination)
    file(MAKE_DIRECTORY ${CAPDECK_INSTALL_LINKS}/${destination})
    file(CREATE_LINK ${target} ${CAPDECK_INSTALL_LINKS}/${destination}/${name} SYMBOLIC)
    install(FILES ${CAPDECK_INSTALL_LINKS}/${destination}/${name} DESTINATION ${destination})
endfunction()

# Called once every folder has made its targets.
function(capdeck_install_program)
    # The chosen driver keeps its build's name; lmdhost.so, the name everything loads,
    # points at it. The simulated SDK it needs comes along.
    set(modules platform Rasterkit capdeck_opencv1 cxcore100 cv100 knobs2 Setupdesk presets
                Retouchview lmdhost-${CAPDECK_DRIVER})
    if(CAPDECK_DRIVER STREQUAL "canon")
        list(APPEND modules PRSDK)
    elseif(CAPDECK_DRIVER STREQUAL "olympus")
        list(APPEND modules RyeDLL)
    endif()
    install(TARGETS Capdeck lensport_tool RUNTIME DESTINATION ${CAPDECK_INSTALL_PROGRAM_DIR})
    install(TARGETS ${modules} LIBRARY DESTINATION ${CAPDECK_INSTALL_PROGRAM_DIR})
    _capdeck_install_link(lmdhost.so lmdhost-${CAPDECK_DRIVER}.so ${CAPDECK_INSTALL_PROGRAM_DIR})
    foreach(name IN ITEMS Capdeck capdeck)
        _capdeck_install_link(${name} ${capdeck_program_from_bin}/Capdeck ${CMAKE_INSTALL_BINDIR})
    endforeach()
    _capdeck_install_link(lensport ${capdeck_program_from_bin}/lensport ${CMAKE_INSTALL_BINDIR})
    # What an installation needs built, without the tests and benchmarks (scripts/package).
    add_custom_target(capdeck_installed_files DEPENDS Capdeck lensport_tool ${modules} capdeck_data
                                                      capdeck_icons)
endfunction()

# The Debian package: `cpack -G DEB` in a build configured with the prefix /usr.
function(capdeck_package)
    set(CAPDECK_PACKAGE_MAINTAINER "Quorvel Capdeck developers <capdeck@quorvel.invalid>"
        CACHE STRING "Maintainer field of the Debian package")
    set(CPACK_PACKAGE_NAME capdeck)
    set(CPACK_PACKAGE_VENDOR Quorvel)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lumetta Capture: tethered shooting for consumer cameras")
    set(driver_gphoto2 "real cameras (PTP over USB or PTP/IP) through libgphoto2")
    set(driver_canon "the simulated Canon PowerShot camera, for a demonstration without one")
    set(driver_olympus "the simulated Olympus camera, for a demonstration without one")
    set(CPACK_PACKAGE_DESCRIPTION
        "Live view of a camera plugged in over USB, its settings read and changed from the PC, "
        "pictures taken on a PC command into numbered files or as a time-lapse series, and a "
        "face-based crop guide for ID photos. This build drives ${driver_${CAPDECK_DRIVER}}.")
    string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CAPDECK_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
    # Dependencies come from the shared libraries the binaries need (dpkg-shlibdeps); the
    # program folder's own modules are found inside the package through their $ORIGIN run path.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The scanning programs that reach the camera through the SANE backend.
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sane-utils")
    # SANE's configuration under /etc is the administrator's once installed: an upgrade
    # keeps their change to it.
    set(conffiles ${CMAKE_BINARY_DIR}/debian/conffiles)
    file(WRITE ${conffiles} "${CMAKE_INSTALL_FULL_SYSCONFDIR}/sane.d/dll.d/scanlet\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${conffiles})
    set(CPACK_GENERATOR DEB)
    include(CPack)
endfunction()
