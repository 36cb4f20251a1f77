/* Plain function export of Tessalume, for callers that cannot build a std::function. */
#ifndef TESSALUME_CONVERTER_H
#define TESSALUME_CONVERTER_H

#include "Export.hpp"

#ifdef __cplusplus
namespace HEIC { class Converter; }
extern "C" {
#define TESSALUME_CONVERTER_ARG HEIC::Converter
#else
#define TESSALUME_CONVERTER_ARG void
#endif

/* Sets the progress callback of `converter` to `function` (null removes it); a null
   converter is ignored, and so is a call from inside the converter's own progress callback.
   The text pointer is valid only during the call. */
TESSALUME_EXPORT void HEIC_Converter_SetProgressCallback(TESSALUME_CONVERTER_ARG* converter, void (*function)(double, const char*));

#undef TESSALUME_CONVERTER_ARG
#ifdef __cplusplus
}
#endif

#endif
