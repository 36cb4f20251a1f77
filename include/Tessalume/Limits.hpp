// Every limit that Tessalume applies to what a file declares, in one place.
// Each is chosen so that every real photo fits (a 200-megapixel phone photo is 12240x16320
// in 768 tiles) while a hostile file cannot make the library allocate out of proportion.
#ifndef TESSALUME_LIMITS_HPP
#define TESSALUME_LIMITS_HPP

#include <cstdint>

namespace HEIC
{
    namespace Limits
    {
        // Largest image (canvas) area in pixels: 512 megapixels, i.e. 1.5 GB of RGB canvas.
        constexpr std::uint64_t MaxImageArea = 512ull * 1024 * 1024;
        // Largest byte count of one item's data (all extents together).
        constexpr std::uint64_t MaxItemDataSize = 1024ull * 1024 * 1024;
        // The tile streams of one image are held at once before decoding. A grid may name one
        // tile item many times, so their total is bounded in proportion to the file: at most
        // TileStreamAllowance bytes plus TileStreamExpansion times the file's size, and never
        // more than MaxItemDataSize. A phone photo's streams are about its file's size.
        constexpr std::uint64_t TileStreamAllowance = 64ull * 1024 * 1024;
        constexpr std::uint64_t TileStreamExpansion = 16;
        // Largest ICC profile that is carried into a JPEG (255 APP2 segments of 65519 bytes).
        constexpr std::uint64_t MaxICCProfileSize = 255ull * 65519;
        // Layers of one overlay image (its "dimg" reference may name 65535), each decoded and
        // drawn in turn: real overlays have a handful. The canvas is bounded by MaxImageArea.
        constexpr std::uint64_t MaxOverlayLayers = 1024;
        // The layers of one overlay together (each as often as the overlay names it, since each
        // is placed) hold at most OverlayLayerAreaAllowance pixels plus OverlayLayerAreaFactor
        // times its canvas's: a few bytes of offsets may name one large item 1024 times. Real
        // overlays' layers cover their canvas about once; the allowance lets a small canvas
        // crop a 16-megapixel photo.
        constexpr std::uint64_t OverlayLayerAreaAllowance = 4096ull * 4096;
        constexpr std::uint64_t OverlayLayerAreaFactor = 4;
        // Largest EXIF block that fits one JPEG APP1 segment.
        constexpr std::uint64_t MaxEXIFSize = 65533;
        // Bound on the estimated peak memory of one conversion (Converter::EstimateMemory), in
        // bytes: none by default, since MaxImageArea already bounds every size; a service
        // that converts many files at once sets its own (LimitSettings::maxConversionMemory).
        constexpr std::uint64_t MaxConversionMemory = UINT64_MAX;
        // Largest XMP packet that fits one JPEG APP1 segment after its namespace identifier.
        constexpr std::uint64_t MaxXMPPacketSize = 65533 - 29;
        // The HEVC decoder may allocate for a picture of at most this many times the declared
        // tile's area (and at least MinDecodedPictureArea pixels, at most MaxImageArea): a
        // picture of another shape but the same area is still decoded, and then judged by its
        // size, while parameter sets that declare a huge picture fail before it is allocated.
        constexpr std::uint64_t DecodedPictureAreaFactor = 4;
        constexpr std::uint64_t MinDecodedPictureArea = 64 * 64;
        // Samples of one track that its queries resolve and a conversion decodes, and the
        // pixels of all of them together: a burst holds tens of frames, an animation hundreds.
        // The frames are decoded one at a time, so the area bounds the work rather than the
        // memory: 64 gigapixels is some 15 minutes of 4K video.
        constexpr std::uint64_t MaxTrackFrames = 100000;
        constexpr std::uint64_t MaxTrackDecodedArea = 1ull << 36;
        // How often the HEVC decoder is offered one packet (or the end-of-stream packet) again
        // while it answers "try again"; a decoder that still refuses has data it cannot use.
        constexpr unsigned MaxHEVCSendAttempts = 8;
        // A decoder is kept on its thread for the next tile only after tiles of at most this
        // many pixels: one kept after a large picture would hold its picture pool (megabytes)
        // for as long as the thread lives.
        constexpr std::uint64_t MaxKeptDecoderArea = 1024 * 1024;
    }
}

#endif
