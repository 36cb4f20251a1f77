# Debian packages by `cpack -G DEB` from a build configured with -DCMAKE_INSTALL_PREFIX=/usr (or
# any build: the packages install into /usr): `tessalume` holds the runtime component (the
# libraries by their sonames, the tool, Tessalink and its assembly, the manual page and the
# documentation), `libtessalume-dev` the development component (headers, unversioned links,
# the CMake and pkg-config files) and depends on the first at the same version; where the Python
# module is built, `python3-tessalume` holds it for Debian's Python and depends on the first too.
set(TESSALUME_PACKAGE_MAINTAINER "The Tessalume developers <tessalume@lists.tessalume.org>"
  CACHE STRING "The Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME tessalume)
set(CPACK_PACKAGE_VENDOR "The Tessalume developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(TESSALUME_DEBIAN_PACKAGES tessalume libtessalume-dev)
if(TARGET _tessalume)
  list(APPEND CPACK_COMPONENTS_ALL debianpython)
  list(APPEND TESSALUME_DEBIAN_PACKAGES python3-tessalume)
  set(CPACK_COMPONENT_DEBIANPYTHON_DEPENDS runtime)
  set(CPACK_DEBIAN_DEBIANPYTHON_PACKAGE_NAME python3-tessalume)
  set(CPACK_DEBIAN_DEBIANPYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_DEBIANPYTHON_PACKAGE_SHLIBDEPS ON)
  # The module's own libraries come from the tessalume package, found here in the build tree.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/boxmoor)
  # The module is built for this one Python version's ABI.
  math(EXPR TESSALUME_NEXT_PYTHON_MINOR "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_DEBIANPYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${TESSALUME_NEXT_PYTHON_MINOR})")
  set(CPACK_DEBIAN_DEBIANPYTHON_PACKAGE_RECOMMENDS "python3-numpy, python3-pil")
  set(CPACK_DEBIAN_DEBIANPYTHON_DESCRIPTION "Tessalume converts HEIC photos to JPEG, PNG, TIFF and WebP files. This
package holds the tessalume module for Python 3: photos opened from paths,
bytes or file objects, decoded into numpy arrays, converted, and a plugin
that lets Pillow open them.")
endif()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSALUME_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tessalume)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache is refreshed by dpkg's trigger once per run, as Debian asks of libraries.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Tessalume converts HEIC and AVIF photos, as phones take them, to JPEG, PNG,
TIFF and WebP files, upright, with their colour profile, EXIF and XMP
metadata. This package holds the tessalume command-line tool, the shared
libraries libTessalume and libBoxmoor, and the C ABI libTessalink with its
C# assembly.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtessalume-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Tessalume converts HEIC photos to JPEG, PNG, TIFF and WebP files. This
package holds the C++ headers of libTessalume and of its box parser Boxmoor,
the unversioned links to the libraries, and the CMake and pkg-config files
to build against them.")

# Every Debian package has its copyright file and changelog (a native package's: changelog.gz); they go into the packages only
# (their rules install only when a component is named, as cpack names it).
set(TESSALUME_PACKAGE_DATE "Fri, 25 Dec 2026 00:00:00 +0000")
find_program(TESSALUME_GZIP gzip)
foreach(package IN LISTS TESSALUME_DEBIAN_PACKAGES)
  set(changelog ${PROJECT_BINARY_DIR}/packaging/${package}/changelog)
  file(WRITE ${changelog} "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Tessalume ${PROJECT_VERSION}.\n\n -- ${TESSALUME_PACKAGE_MAINTAINER}  ${TESSALUME_PACKAGE_DATE}\n")
  if(TESSALUME_GZIP)
    execute_process(COMMAND ${TESSALUME_GZIP} -9nf ${changelog})
  endif()
  if(package STREQUAL "tessalume")
    set(component runtime)
  elseif(package STREQUAL "python3-tessalume")
    set(component debianpython)
  else()
    set(component development)
  endif()
  install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} RENAME copyright
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
