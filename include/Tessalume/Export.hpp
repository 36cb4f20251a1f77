// Symbol visibility for the Tessalume shared library.
// The library is built with hidden visibility; only what carries TESSALUME_EXPORT is public.
#ifndef TESSALUME_EXPORT_HPP
#define TESSALUME_EXPORT_HPP

#if defined(_WIN32)
#  if defined(TESSALUME_BUILDING)
#    define TESSALUME_EXPORT __declspec(dllexport)
#  else
#    define TESSALUME_EXPORT __declspec(dllimport)
#  endif
#else
#  define TESSALUME_EXPORT __attribute__((visibility("default")))
#endif

#endif
