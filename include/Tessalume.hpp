// Everything Tessalume offers: include this one header.
#ifndef TESSALUME_HPP
#define TESSALUME_HPP

#include "Tessalume/Export.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/Warning.hpp"
#include "Tessalume/Object.hpp"
#include "Tessalume/Types.hpp"
#include "Tessalume/Limits.hpp"
#include "Tessalume/Options.hpp"
#include "Tessalume/Path.hpp"
#include "Tessalume/Task.hpp"
#include "Tessalume/File.hpp"
#include "Tessalume/HEVCDecoder.hpp"
#include "Tessalume/YUV420PDecoder.hpp"
#include "Tessalume/BitmapImage.hpp"
#include "Tessalume/JPEGEncoder.hpp"
#include "Tessalume/PNGEncoder.hpp"
#include "Tessalume/Converter.hpp"
#include "Tessalume/Converter.h"

#endif
