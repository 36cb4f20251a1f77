// A conversion of one image item, decided before anything is decoded. PlanConversion reads
// what it needs from the file (the item, its properties, its tiles, its EXIF block) and
// settles every choice in one value; RunConversion (ConversionRun.hpp) then runs the stages
// that the plan names, reading nothing else from the file. A new option or picture format is one more field here, set by
// PlanConversion, and the stage that reads it.
#ifndef TESSALUME_CONVERSION_CONVERSIONPLAN_HPP
#define TESSALUME_CONVERSION_CONVERSIONPLAN_HPP

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tessalume/AuxiliaryImage.hpp"
#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "Tessalume/Options.hpp"
#include "Tessalume/ThreadShare.hpp"
#include "Tessalume/Types.hpp"
#include "container/Codec.hpp"
#include "conversion/HDRRendering.hpp"
#include "conversion/PlannedItems.hpp"
#include "Tessalume/Warning.hpp"
#include "decoding/TileConversion.hpp"
#include "encoding/Encoder.hpp"
#include "encoding/Format.hpp"
#include "foundation/LogSink.hpp"
#include "foundation/PictureView.hpp"
#include "imaging/ColourTransform.hpp"
#include "hdr/GainMap.hpp"
#include "imaging/Image.hpp"
#include "imaging/Turn.hpp"

namespace HEIC
{
    // What the caller asked for.
    struct ConversionRequest
    {
        std::string name;  // the input's file name, which starts the log and progress lines
        Converter::OutputFormat format = Converter::OutputFormat::JPEG;
        unsigned int quality = 100;
        bool keepEXIF = false;
        Converter::ItemIDGetter getter;
        // Where the getter finds no item, the primary image scaled down to this longest side
        // is converted instead; 0 for none.
        std::uint64_t fallbackSide = 0;
        unsigned int threads = 1;  // decoding threads, the calling one counted
        // PNG through the parallel writer at this deflate level (0 to 9), on the decoding
        // threads; Converter::DocumentedPNG for libpng's file.
        int pngCompressionLevel = Converter::DocumentedPNG;
        TIFFCompression tiffCompression = TIFFCompression::Deflate;
        int tiffCompressionLevel = -1;  // zlib's default
        bool webpLossless = false;
        MetadataMode metadataMode = MetadataMode::Documented;
        bool thumbnail = false;  // ExtractThumbnail's: no EXIF or XMP goes with it
        // Converter::Decode's: the wide stage makes the pixels, whatever the image, and
        // nothing is encoded.
        bool pixelsOnly = false;
        // Converter::DescribeDecoding's: the plan is read and never run, so the wide stage's
        // streams are not read.
        bool describedOnly = false;
        // Converter::ConvertImage's: the item that the getter picks must be in the file, and
        // an auxiliary one is converted as its image shows it (AuxiliaryPlan).
        bool byItemID = false;
        bool ultraHDR = false;   // Converter::SetUltraHDR's
        FileOptions fileOptions;  // the wide mode and the limits, as the File was opened with
        HDRMode hdrMode = HDRMode::Documented;
        SDRPrimaries sdrPrimaries = SDRPrimaries::SRGB;
        std::function<void()> stopCheck;  // Converter::SetStopCheck's; empty for none
        std::optional<ThreadShare> threadShare;  // Converter::SetThreadShare's
        // The wide stage's pixel steps (Converter::SetMaxSide, SetThumbnailSize,
        // SetSRGBConversion); 0 and off for none.
        std::uint64_t maxSide = 0;
        std::uint64_t thumbnailSide = 0;  // ExtractThumbnail's exact longer side
        SRGBConversion srgb;

        // Whether a step that changes the pixels is asked, which only the wide stage makes.
        bool ChangesPixels() const { return maxSide != 0 || thumbnailSide != 0 || srgb.enabled; }
    };

    struct ConversionPlan
    {
        // The item and its size before any turn.
        unsigned int item = 0;
        std::string itemType;
        ImageSize size;

        // The coded pictures: their format (the strict mode decodes 8-bit 4:2:0 only), and
        // the tiles' size and count.
        struct Source
        {
            Codec codec = Codec::None;  // of the strict pipeline's tiles, whose decoder it picks
            PictureFormat format;
            ImageSize tileSize;  // of the first tile
            std::size_t tileCount = 0;
            bool uniformTiles = false;  // all of the first one's size
        } source;

        // The item's coded tile streams, read by the plan for the strict pipeline and taken
        // away by the run as they are decoded; none for the wide stage, whose items hold theirs
        // (wide.items).
        std::vector<Tile> codedTiles;

        // What the decoded samples become: RGB, or JPEG's full-range BT.601 YCbCr (the
        // samples themselves where they are that already); and the range and matrix they are
        // read with, from the item's nclx colour information, or without one each tile's own
        // from its stream's VUI.
        struct Colour
        {
            ColourModel model = ColourModel::RGB;
            std::optional<ColourSignal> signal;

            PixelTarget Target() const { return model == ColourModel::YCbCr ? PixelTarget::YCbCr : PixelTarget::RGB; }
        } colour;

        // The turn that sets the picture upright, and when it is made. A rotation that could
        // not be read, or an angle above 3, fails the conversion at the rotation stage, as
        // the picture is then to be turned.
        struct Rotation
        {
            enum class When
            {
                WhilePlacing,  // the tiles land turned; the canvas has the turned size
                AfterPlacing   // the placed pixels are turned as a whole
            };
            Turn turn = Turn::None;
            When when = When::WhilePlacing;
            std::exception_ptr failure;
        } rotation;

        ImageLayout canvas;

        // What the output carries besides the pixels: the blocks are the encoder's (in
        // `encoding.metadata`). An EXIF block that could not be read fails the conversion at
        // the metadata stage; one too large for the format's place is left out there, with a line.
        struct Metadata
        {
            MetadataMode mode = MetadataMode::Documented;
            std::exception_ptr exifFailure;
            std::uint64_t exifLeftOut = 0;  // the byte count of the block left out; 0 for none
            // The wider modes' warnings about blocks trimmed or left out, logged at that stage.
            std::vector<Warning> warnings;
        } metadata;

        // An auxiliary image converted on its own: the image it belongs to, whose turn and
        // mirror it takes (and its crop where both are of one size); grey pixels where it is
        // monochrome, no alpha and no metadata but its depth representation. 0: not one.
        struct Auxiliary
        {
            unsigned int owner = 0;
            std::optional<DepthRepresentation> depth;
        } auxiliary;

        // A thumbnail made from the primary image: scaled down to this longest side after
        // turning; 0 for none.
        std::uint64_t scaleToSide = 0;

        // The encoder (null: nothing is encoded, and writing fails for want of data), and
        // whether it runs on the calling thread while the other threads decode, reading the
        // rows as they land.
        struct Encoding
        {
            EncodingRequest request;
            MetadataBlocks metadata;  // that the encoder writes
            std::shared_ptr<const Encoder> encoder;
            bool overlapsDecoding = false;
        } encoding;

        // The wide mode's own stage (WideComposition), for what the strict pipeline cannot
        // make: samples other than 8-bit 4:2:0, an overlay, an alpha plane that the output
        // keeps, a clean aperture or a mirror, a grid laid out otherwise than row after row.
        // Inactive, the tiles take the strict pipeline, as fast as ever, in either mode.
        struct Wide
        {
            bool active = false;
            // What the stage reads of the file: the item and those its composition reads, with
            // their streams, which the stage takes as it decodes them.
            std::shared_ptr<PlannedItems> items;
            PixelLayout pixels = PixelLayout::RGB8;  // of the composed image: what the encoder takes
            bool applyTransforms = true;  // false: the stored pixels, for a file that keeps the EXIF block as stored
            std::optional<std::vector<ImageTransform>> transforms;  // instead of the item's own (an auxiliary image's)
            // The composed image scaled down to this longer side (0: kept); with `exactSide`
            // it must come out at exactly that side.
            std::uint64_t resizeSide = 0;
            bool exactSide = false;
            bool linearResize = true;  // false for a kept HDR signal, whose codes are not sRGB's
            // Applied to the composed pixels; null for none.
            std::shared_ptr<const ColourTransform> colourTransform;
            // A monochrome picture composed as grey samples and widened to `pixels` as the
            // encoder reads its rows (HoldsGreyCanvas).
            bool greyCanvas = false;
            // Where the source proves not grey: the failure of the colour canvas's estimate
            // against the memory bound, thrown instead of composing again (null: none).
            std::exception_ptr colourRefusal;
            // Set while the plan estimates that composition: the canvas counted in colour.
            bool countsColour = false;
        } wide;

        // An HDR item tone-mapped or kept HDR (HDRMode), which the wide stage makes.
        HDRRendering hdr;
        // The HDR gain map written after the picture (an Ultra HDR file), composed from its
        // own items (the map's, and the picture's transforms); inactive for an SDR file.
        struct GainMapOutput
        {
            bool active = false;
            HDR::GainMap map;
            std::shared_ptr<PlannedItems> items;
            bool upright = true;  // the map is turned as the picture is
            Converter::OutputFormat format = Converter::OutputFormat::JPEG;  // of the primary, whose encoder is made again with the map's XMP
            std::uint64_t maxXMPPacket = 0;
        } gainMap;

        unsigned int threads = 1;  // decoding threads, the calling one counted
        bool wideMode = false;
        LimitSettings limits;
        std::function<void()> stopCheck;  // asked between tiles and bands (StopRequest)
        std::optional<ThreadShare> threadShare;  // where the decoding threads beyond the first come from
    };

    // What the request asks of the encoder, whatever its format.
    EncodingRequest EncodingRequestOf(const ConversionRequest& request);

    // Whether the request asks for the image's gain map after the picture: Ultra HDR asked
    // for, the image itself (no thumbnail, none scaled down), a format that carries one.
    bool WantsGainMap(const ConversionRequest& request, std::uint64_t scaleToSide);

    // Whether the wide stage holds the item's picture as grey samples, a third of the RGB
    // `pixels` it is encoded as: a monochrome source, no step after the composition that
    // changes pixels, and an encoder that reads its rows from a source. Both the plan and the
    // memory estimate ask it.
    // Reads the plan's wide.items.
    bool HoldsGreyCanvas(const ConversionPlan& plan, const ConversionRequest& request, PixelLayout pixels);

    // Reads the item that `request.getter` picks and decides. The lines of this part of the
    // conversion (the item, its size, a grid's tiles) go to `log`, and its failures ("Item ID
    // getter not provided", "Bad item ID", "No HEVC data", the limits, the file's own) are
    // thrown as they arise. The plan holds the item's coded tiles (the streams of the plan's
    // codec) or, for the wide stage, the items that it composes (PlannedItems): no share of
    // the file, which may be closed before the plan is run.
    ConversionPlan PlanConversion(const File& file, const ConversionRequest& request, const LogSink& log);

    // The estimated peak memory of the conversion that PlanConversion would plan
    // (ConversionMemory.hpp), read from what the file declares; fails as PlanConversion
    // does where the item cannot be picked or its declared sizes not read.
    std::uint64_t EstimateMemory(const File& file, const ConversionRequest& request);
}

#endif
