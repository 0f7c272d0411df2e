# Two Debian packages from one build (scripts/package):
#   vistrel-tool      the window, vistrel-probe, the desktop entry and the icon
#   libsane-vistrel   the SANE backend alone, for a headless or saned host
# dpkg-shlibdeps fills in the libraries each needs; the backend also needs SANE itself.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistrel-tool)
set(CPACK_PACKAGE_VENDOR "Vistrel Tool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vistrel Tool maintainers <maintainers@vistrel.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL window backend)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME vistrel-tool)
set(CPACK_COMPONENT_WINDOW_DESCRIPTION "Film and photo scanner front end\n"
    " Scans negatives, slides, black-and-white film, photos and business cards with a Vistrel\n"
    " scanner: live view, film and photo types, full-resolution stills developed by its own\n"
    " processing chain, saved as numbered pictures. Includes vistrel-probe.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION graphics)

set(CPACK_DEBIAN_BACKEND_PACKAGE_NAME libsane-vistrel)
set(CPACK_COMPONENT_BACKEND_DESCRIPTION "SANE backend for Vistrel film and photo scanners\n"
    " Lets every SANE program (scanimage, simple-scan, XSane, Skanlite, gscan2pdf, saned) scan\n"
    " film and photos with a Vistrel scanner, developed as the Vistrel Tool window develops them.")
set(CPACK_DEBIAN_BACKEND_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_BACKEND_PACKAGE_DEPENDS "libsane1")
# Files under /etc are the administrator's once installed.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/backend/conffiles "/etc/sane.d/vistrel.conf\n/etc/sane.d/dll.d/vistrel\n")
set(CPACK_DEBIAN_BACKEND_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/backend/conffiles)

include(CPack)
