# Run at install time, after the binaries are in place: where the loader already searches the
# library directory (an install into /usr), their RUNPATH is removed; elsewhere the $ORIGIN
# path that the build gave them stays, so that a prefix can be moved as a whole.
# Set before it: TESSALUME_LIBDIR, TESSALUME_BINARIES (relative to the prefix) and
# TESSALUME_SEARCHED_LIBDIRS (the toolchain's own library directories).
set(libdir "${TESSALUME_LIBDIR}")
if(NOT IS_ABSOLUTE "${libdir}")
  set(libdir "${CMAKE_INSTALL_PREFIX}/${libdir}")
endif()
cmake_path(NORMAL_PATH libdir)
string(REGEX REPLACE "(.)/$" "\\1" libdir "${libdir}")
set(searched FALSE)
foreach(directory IN LISTS TESSALUME_SEARCHED_LIBDIRS)
  cmake_path(NORMAL_PATH directory)
  string(REGEX REPLACE "(.)/$" "\\1" directory "${directory}")
  if(directory STREQUAL libdir)
    set(searched TRUE)
  endif()
endforeach()
if(searched)
  foreach(binary IN LISTS TESSALUME_BINARIES)
    set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${binary}")
    if(EXISTS "${file}")
      message(STATUS "No RUNPATH (the loader searches ${libdir}): ${file}")
      file(RPATH_REMOVE FILE "${file}")
    endif()
  endforeach()
endif()
