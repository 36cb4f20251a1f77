// Boxmoor: a reader of ISO base media file format boxes (ISO/IEC 14496-12) with the HEIF
// item boxes (ISO/IEC 23008-12), the movie and track boxes of image sequences, the HEVC
// configuration box (ISO/IEC 14496-15) and the AV1 image properties.
// Objects come as std::shared_ptr (null means absent) and stay valid for as long as they are
// held, also after the Parser or the root is gone. The parsed tree is never changed after
// Parse, so it may be read from several threads at once.
#ifndef ISOBMFF_ISOBMFF_HPP
#define ISOBMFF_ISOBMFF_HPP

#include "ISOBMFF/Export.hpp"
#include "ISOBMFF/Limits.hpp"
#include "ISOBMFF/Strings.hpp"
#include "ISOBMFF/BinaryStream.hpp"
#include "ISOBMFF/Box.hpp"
#include "ISOBMFF/FullBox.hpp"
#include "ISOBMFF/Container.hpp"
#include "ISOBMFF/ContainerBox.hpp"
#include "ISOBMFF/File.hpp"
#include "ISOBMFF/FTYP.hpp"
#include "ISOBMFF/META.hpp"
#include "ISOBMFF/INFE.hpp"
#include "ISOBMFF/IINF.hpp"
#include "ISOBMFF/ILOC.hpp"
#include "ISOBMFF/PITM.hpp"
#include "ISOBMFF/SingleItemTypeReferenceBox.hpp"
#include "ISOBMFF/THMB.hpp"
#include "ISOBMFF/IREF.hpp"
#include "ISOBMFF/IPMA.hpp"
#include "ISOBMFF/IPCO.hpp"
#include "ISOBMFF/HVCC.hpp"
#include "ISOBMFF/ISPE.hpp"
#include "ISOBMFF/IROT.hpp"
#include "ISOBMFF/COLR.hpp"
#include "ISOBMFF/CLAP.hpp"
#include "ISOBMFF/IMIR.hpp"
#include "ISOBMFF/PIXI.hpp"
#include "ISOBMFF/AUXC.hpp"
#include "ISOBMFF/MOOV.hpp"
#include "ISOBMFF/TrackHeaders.hpp"
#include "ISOBMFF/SampleTables.hpp"
#include "ISOBMFF/AV1C.hpp"
#include "ISOBMFF/A1OP.hpp"
#include "ISOBMFF/LSEL.hpp"
#include "ISOBMFF/A1LX.hpp"
#include "ISOBMFF/ImageGrid.hpp"
#include "ISOBMFF/ImageOverlay.hpp"
#include "ISOBMFF/ByteSource.hpp"
#include "ISOBMFF/Parser.hpp"

#endif
