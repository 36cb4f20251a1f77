# swig's -namespace option names the entry points after the namespace (CSharp_Tessalume_*);
# the exports keep their names, so the proxies are pointed back at them.
# Run as: cmake -DPROXIES=<dir> -P RenameEntryPoints.cmake
file(GLOB proxyFiles ${PROXIES}/*.cs)
foreach(proxyFile IN LISTS proxyFiles)
  file(READ ${proxyFile} text)
  string(REPLACE "EntryPoint=\"CSharp_Tessalume_" "EntryPoint=\"CSharp_" renamed "${text}")
  if(NOT renamed STREQUAL text)
    file(WRITE ${proxyFile} "${renamed}")
  endif()
endforeach()
