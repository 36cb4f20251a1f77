// Symbol export of the Boxmoor library: public classes are exported, everything else is hidden.
#ifndef ISOBMFF_EXPORT_HPP
#define ISOBMFF_EXPORT_HPP

#if defined(_WIN32)
#  if defined(BOXMOOR_BUILDING)
#    define BOXMOOR_EXPORT __declspec(dllexport)
#  else
#    define BOXMOOR_EXPORT __declspec(dllimport)
#  endif
#else
#  define BOXMOOR_EXPORT __attribute__((visibility("default")))
#endif

#endif
