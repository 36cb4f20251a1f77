// The opt-in settings of a Converter and of the File it opens. Every default is the library's
// documented behaviour; each setting widens what is read or carried, or narrows the bounds.
#ifndef TESSALUME_OPTIONS_HPP
#define TESSALUME_OPTIONS_HPP

#include <cstdint>

#include "Limits.hpp"

namespace HEIC
{
    // Bounds on what one file may make the library read or allocate. The defaults are the
    // fixed limits of Limits.hpp, which say what each bounds; a service that converts
    // strangers' files lowers them (Converter::SetLimits). Each refusal is an HEIC::Error
    // (ErrorCode::LimitExceeded) raised before the memory it guards is allocated:
    //   maxImageArea          "Image size WxH exceeds the limit of N pixels", and for a grid's
    //                         tiles together "Image tiles exceed the limit of N pixels"
    //   maxItemDataSize       "Item data is larger than the library accepts"
    //   tileStreamAllowance,  "HEVC tiles are larger than the library accepts": the tile
    //   tileStreamExpansion   streams of one image may take allowance + expansion x file size
    //                         bytes (and never more than maxItemDataSize)
    //   maxEXIFSize           the largest EXIF block in a JPEG (at most one APP1 segment):
    //                         keepEXIF's larger block is left out (with a line) and the
    //                         picture turned upright; Carry trims the block to fit
    //   maxICCProfileSize     a larger profile fails a JPEG: "JPEG conversion failed"
    //                         (a PNG's blocks are bounded by maxItemDataSize)
    //   maxOverlayLayers      "Overlay of N layers exceeds the limit of M"
    //   overlayLayerArea-     "Overlay layers of N pixels exceed the limit of M pixels": the
    //   Allowance, -Factor    layers of an overlay together (each as often as it is named)
    //                         hold at most allowance + factor x the canvas's pixels
    //   maxConversionMemory   "Estimated memory of N bytes exceeds the limit of M bytes": the
    //                         estimate of ConversionMemory (Converter::EstimateMemory)
    //   maxTrackFrames        "Track N of C samples exceeds the limit of M frames"
    //   maxTrackDecodedArea   "Track N of C frames of WxH pixels exceeds the limit of M decoded
    //                         pixels": all of a track's frames together
    struct LimitSettings
    {
        std::uint64_t maxImageArea = Limits::MaxImageArea;
        std::uint64_t maxItemDataSize = Limits::MaxItemDataSize;
        std::uint64_t tileStreamAllowance = Limits::TileStreamAllowance;
        std::uint64_t tileStreamExpansion = Limits::TileStreamExpansion;
        std::uint64_t maxICCProfileSize = Limits::MaxICCProfileSize;
        std::uint64_t maxOverlayLayers = Limits::MaxOverlayLayers;
        std::uint64_t maxEXIFSize = Limits::MaxEXIFSize;
        std::uint64_t maxConversionMemory = Limits::MaxConversionMemory;
        std::uint64_t overlayLayerAreaAllowance = Limits::OverlayLayerAreaAllowance;
        std::uint64_t overlayLayerAreaFactor = Limits::OverlayLayerAreaFactor;
        std::uint64_t maxTrackFrames = Limits::MaxTrackFrames;
        std::uint64_t maxTrackDecodedArea = Limits::MaxTrackDecodedArea;
    };

    // What a File accepts and the bounds it applies.
    struct FileOptions
    {
        // The strict rules (the default) accept what phones write: a "heic" brand, an iref
        // box, 8-bit 4:2:0 HEVC. The wide mode accepts every HEVC-coded still image: whatever
        // the brands (heic, heix, heim, heis, hevc, mif1, msf1, ...; the File opens under any,
        // and File::GetConversionRefusal names the codec of an image that is not HEVC), no
        // iref, 8 to 12 bits, 4:0:0 to 4:4:4, NAL length sizes 1, 2 and 4, the grid's own
        // layout, overlays, alpha, clean apertures and mirrors.
        bool wideMode = false;
        LimitSettings limits;
    };

    // What a conversion carries besides the pixels.
    enum class MetadataMode : int
    {
        // The documented behaviour: upright pixels without EXIF, or with keepEXIF the stored
        // pixels with the EXIF block; a JPEG carries the ICC profile, a PNG nothing.
        Documented = 0,
        // Upright pixels with the EXIF block kept (its Orientation set to 1) and the XMP
        // packet, ICC, EXIF and XMP in JPEG and PNG alike, and the output's modification time
        // set to the input's.
        Carry = 1,
        // As Carry, without EXIF and XMP; the ICC profile, which is colour, stays.
        Strip = 2
    };

    // What a conversion makes of an image whose samples are HDR: a PQ or HLG transfer in its
    // nclx or its stream (File::GetItemDynamicRange).
    enum class HDRMode : int
    {
        // The documented behaviour: the samples as coded, read as if they were SDR.
        Documented = 0,
        // Tone-mapped to SDR (the operator is described in the README), its primaries
        // converted to the SDRPrimaries asked for, with the ICC profile of those; thumbnails
        // likewise.
        ToneMap = 1,
        // A PNG keeps the HDR signal: 16-bit RGB, the samples as coded, with a cICP chunk of
        // their primaries and transfer (matrix 0, full range) and no ICC profile. Other
        // formats and thumbnails are tone-mapped as ToneMap. A PNG of an SDR photo with a
        // gain map holds the picture at the map's full headroom in PQ, with cICP.
        HDR = 2
    };

    // The primaries of a tone-mapped picture.
    enum class SDRPrimaries : int
    {
        SRGB = 0,
        DisplayP3 = 1
    };

    // How colours are mapped into sRGB where the image's gamut is wider (Little CMS's intents).
    enum class RenderingIntent : int
    {
        Perceptual = 0,            // the whole gamut compressed into sRGB's, smoothly
        RelativeColorimetric = 1   // colours inside sRGB kept exactly, those outside clipped
    };

    // Pixels converted to sRGB (Converter::SetSRGBConversion): from the image's ICC profile,
    // or without one from its nclx primaries and transfer, with Little CMS. Off by default:
    // the pixels as coded, with the image's profile carried where the output carries one.
    struct SRGBConversion
    {
        bool enabled = false;
        RenderingIntent intent = RenderingIntent::Perceptual;
        // Where the output carries an ICC profile: the sRGB profile in place of the image's;
        // false: no profile, for viewers that take untagged pixels as sRGB.
        bool writeProfile = true;
    };

    // How a TIFF file's strips are compressed (Converter::SetTIFFCompression): deflate, the
    // default, or LZW, each with the horizontal predictor; or not at all.
    enum class TIFFCompression : int
    {
        Deflate = 0,
        LZW = 1,
        None = 2
    };
}

#endif
