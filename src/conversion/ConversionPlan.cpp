#include "conversion/ConversionPlan.hpp"

#include <algorithm>
#include <stdexcept>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Error.hpp"
#include "container/CodedTiles.hpp"
#include "container/ConversionRules.hpp"
#include "container/DepthRepresentation.hpp"
#include "container/ItemModel.hpp"
#include "container/ItemScan.hpp"
#include "conversion/CarriedMetadata.hpp"
#include "conversion/ConversionMemory.hpp"
#include "conversion/EXIFData.hpp"
#include "conversion/ItemColour.hpp"
#include "conversion/WideComposition.hpp"
#include "encoding/Encoders.hpp"
#include "foundation/EmptySize.hpp"
#include "foundation/ImageArea.hpp"
#include "imaging/Canvas.hpp"
#include "imaging/ItemTransforms.hpp"
#include "imaging/PixelScaling.hpp"

namespace HEIC
{
    namespace
    {
        std::uint64_t LongerSide(const ImageSize& size) { return std::max(size.width, size.height); }

        // A thumbnail of an exact longer side: the stored one when it is at least that large,
        // else the primary image, which must be.
        unsigned int PickSizedThumbnail(const File& file, const ConversionRequest& request, const LogSink& log)
        {
            const std::uint64_t side = request.thumbnailSide;
            unsigned int item = request.getter(file);
            if (item == 0 || LongerSide(file.GetItemUprightSize(item)) < side)
            {
                const char* why = item == 0 ? " - no thumbnail stored: making one from the primary image" : " - thumbnail too small: making one from the primary image";
                item = file.GetPrimaryItemID();
                if (item == 0)
                    throw Error(ErrorCode::NoSuchItem, "Bad item ID");
                log.Log(request.name + why);
            }
            const ImageSize size = file.GetItemUprightSize(item);
            if (LongerSide(size) < side)
                throw Error(ErrorCode::InvalidArgument, "Thumbnail size " + std::to_string(side) + " exceeds the image's size " + std::to_string(size.width) +
                                                            "x" + std::to_string(size.height));
            return item;
        }

        // The item asked for, or with a fallback side and none stored, the primary image.
        unsigned int PickItem(const File& file, const ConversionRequest& request, const LogSink& log, std::uint64_t& scaleToSide)
        {
            if (!request.getter)
                throw Error(ErrorCode::InvalidArgument, "Item ID getter not provided");
            if (request.thumbnailSide != 0)
                return PickSizedThumbnail(file, request, log);
            unsigned int item = request.getter(file);
            if (item == 0 && request.fallbackSide != 0)
            {
                item = file.GetPrimaryItemID();
                scaleToSide = request.fallbackSide;
                if (item != 0)
                    log.Log(request.name + " - no thumbnail stored: making one from the primary image");
            }
            if (item == 0)
                throw Error(ErrorCode::NoSuchItem, "Bad item ID");
            return item;
        }

        // The strict rules' sizes: the item's and its tiles' ispe, where there is one (the wide
        // mode's judgement names every size it reads). None may be empty, or the tiles would be
        // decoded for nothing.
        void CheckNotEmpty(const File& file, const ConversionPlan& plan)
        {
            std::vector<unsigned int> items = {plan.item};
            if (plan.itemType == "grid")
                for (unsigned int tile : ItemScan::GridTileIDs(file, plan.item))
                    items.push_back(tile);
            for (unsigned int item : items)
            {
                const ImageSize size = file.GetItemDimensions(item);
                if (IsEmpty(size) && file.GetItemSpacialExtents(item))
                    throw Error(ErrorCode::CorruptData, EmptySizeMessage("Image item " + std::to_string(item), "size", size));
            }
        }

        void CheckTileArea(const std::vector<Tile>& codedTiles, const LimitSettings& limits)
        {
            std::uint64_t tileArea = 0;
            for (const Tile& tile : codedTiles)
                AddTileArea(tileArea, tile.first, limits.maxImageArea);
        }

        // Why an item gave no HEVC tiles under the strict rules: what they refuse in it (another
        // codec, a structure they do not take), or else a damaged item.
        ErrorCode NoHEVCDataCode(const File& file, unsigned int item)
        {
            try
            {
                const ConversionRefusal refusal = JudgeConversion(file, item);
                if (!refusal.reason.empty())
                    return refusal.code;
            }
            catch (const std::exception&)
            {
            }
            return ErrorCode::CorruptData;
        }

        // The upright turn of the item; a rotation that cannot be read or has no turn is kept
        // as the failure of the rotation stage.
        ConversionPlan::Rotation UprightRotation(const File& file, unsigned int item)
        {
            ConversionPlan::Rotation rotation;
            try
            {
                const std::shared_ptr<ISOBMFF::IROT> irot = file.GetItemRotation(item);
                if (irot && !UprightTurn(irot->GetAngle(), rotation.turn))
                    throw Error(ErrorCode::CorruptData, InvalidRotationMessage(irot->GetAngle()));
            }
            catch (...)
            {
                rotation.turn = Turn::None;
                rotation.failure = std::current_exception();
            }
            return rotation;
        }


        // Whether the item needs the wide mode's own stage. `keepsAlpha`: the output format
        // takes an alpha plane; `upright`: the item's transforms are to be applied.
        bool NeedsWideStage(const File& file, const ConversionPlan& plan, bool keepsAlpha, bool upright)
        {
            // The strict pipeline is HEVC's fast path; every other codec's pictures are composed.
            if (plan.itemType == "iovl" || Container::CodecOfImage(file, plan.item) != Codec::HEVC)
                return true;
            const CodedFormat format = file.GetItemCodedFormat(plan.item);
            if (format.chromaFormat != 1 || format.lumaBitDepth != 8 || format.chromaBitDepth != 8)
                return true;
            if (keepsAlpha && file.GetItemAlphaID(plan.item) != 0)
                return true;
            if (upright)
                for (const ImageTransform& transform : file.GetItemTransforms(plan.item))
                    if (transform.kind != ImageTransform::Kind::Rotate)
                        return true;
            if (plan.itemType == "grid")
            {
                // The strict placement puts tiles row after row, each row as wide as the image.
                const GridLayout grid = file.GetItemGridLayout(plan.item);
                if (grid.tileIDs.empty() || grid.outputSize != plan.size)
                    return true;
                const ImageSize tile = file.GetItemDimensions(grid.tileIDs.front());
                if (tile.width == 0 || grid.columns != (plan.size.width + tile.width - 1) / tile.width)
                    return true;
            }
            return false;
        }

        // The composed image's pixels: alpha and samples deeper than 8 bits as far as the
        // encoder takes them, alpha first, else 8-bit RGB.
        PixelLayout WidePixels(const ConversionPlan& plan, const Encoder* encoder)
        {
            bool alpha = WideComposition::HasAlpha(*plan.wide.items, plan.item);
            bool deep = WideComposition::IsDeep(*plan.wide.items, plan.item);
            const auto takes = [encoder](PixelLayout pixels) {
                return encoder != nullptr && encoder->Takes(ImageLayout::Interleaved(ColourModel::RGB, pixels));
            };
            const auto layout = [&] {
                return deep ? (alpha ? PixelLayout::RGBA16 : PixelLayout::RGB16) : (alpha ? PixelLayout::RGBA8 : PixelLayout::RGB8);
            };
            if (plan.hdr.keepsSignal)
                deep = true;  // the HDR signal in 16 bits, whatever its depth
            if (plan.scaleToSide != 0 || (!plan.wideMode && !plan.hdr.Active()))
                alpha = deep = false;  // the fallback's scaler takes 8-bit RGB, as the strict rules give
            // Alpha, which changes what the picture shows, goes last: an 8-bit format keeps it.
            if (!takes(layout()) && takes(deep ? (alpha ? PixelLayout::RGBA8 : PixelLayout::RGB8) : layout()))
                deep = false;
            if (!takes(layout()))
                alpha = false;
            if (!takes(layout()))
                deep = false;
            return layout();
        }

        // Whether the wide mode's own stage runs, as the output format asks.
        bool NeedsWideStage(const File& file, const ConversionPlan& plan, const ConversionRequest& request)
        {
            if (request.ChangesPixels())
                return true;
            const ImageLayout alpha = ImageLayout::Interleaved(ColourModel::RGB, PixelLayout::RGBA8);
            const bool keepsAlpha = FormatTakes(request.format, EncodingRequestOf(request), alpha);
            const bool storedEXIF = DescribeFormat(request.format).metadata.storedEXIF && request.keepEXIF;
            return NeedsWideStage(file, plan, keepsAlpha, !storedEXIF);
        }

        // Which of the two stages makes the pixels: the wide stage, or the strict pipeline with
        // its fast paths (the 8-bit 4:2:0 kernels, JPEG's raw planes, PNG's coded planes, which
        // PlanCanvas then picks). The plan records the answer in wide.active; the memory
        // estimate asks the same question of a plan made as far as it needs. `judged`: under
        // the wide mode, the file's judgement refuses nothing (the plan has refused first).
        bool ChoosesWideStage(const File& file, const ConversionPlan& plan, const ConversionRequest& request, bool judged)
        {
            // Steps that change the pixels run in the wide stage whatever the mode; an auxiliary
            // image takes it under either rules, as the strict pipeline has no grey pixels nor
            // another item's transforms.
            return ((plan.wideMode ? judged : request.ChangesPixels()) && NeedsWideStage(file, plan, request)) || plan.hdr.Active() ||
                   request.pixelsOnly || plan.auxiliary.owner != 0;
        }

        // The HDR rendering asked for: the signal kept where the format has a place for its
        // code points and the output is no thumbnail, which stays SDR. Pixels asked in sRGB
        // are tone-mapped to sRGB's primaries.
        HDRRendering PlanHDR(const File& file, const ConversionRequest& request, const ConversionPlan& plan)
        {
            // An auxiliary map's samples are distances or gains, not light to be mapped.
            if (plan.auxiliary.owner != 0)
                return HDRRendering();
            const bool keepable =
                DescribeFormat(request.format).metadata.codingPoints && !request.thumbnail && plan.scaleToSide == 0 && !request.srgb.enabled;
            const SDRPrimaries primaries = request.srgb.enabled ? SDRPrimaries::SRGB : request.sdrPrimaries;
            return PlanHDRRendering(file, plan.item, plan.itemType, request.hdrMode, primaries, keepable);
        }

        ConversionPlan::Source DescribeSource(const std::vector<Tile>& codedTiles)
        {
            ConversionPlan::Source source;
            source.format = PictureFormat{ChromaFormat::YUV420, 8};
            source.tileSize = codedTiles.front().first;
            source.tileCount = codedTiles.size();
            source.uniformTiles = std::all_of(codedTiles.begin(), codedTiles.end(), [&](const Tile& tile) { return tile.first == source.tileSize; });
            return source;
        }
    }

    namespace
    {
        // An item asked for by its ID: one of the file's, and where it is an auxiliary image,
        // the image it belongs to, which it may not outgrow.
        void PlanPickedItem(const File& file, ConversionPlan& plan)
        {
            const Container::Item* item = Container::ItemsOf(file).Find(plan.item);
            if (!item)
                throw Error(ErrorCode::NoSuchItem, "Bad item ID");
            if (item->roles.auxiliary == Container::AuxiliaryKind::None)
                return;
            const std::string name = "Auxiliary image " + std::to_string(plan.item);
            const unsigned int owner = file.GetAuxiliaryImageOwner(plan.item);
            if (owner == 0)
                throw Error(ErrorCode::CorruptData, name + " belongs to no image of the file");
            if (Container::ItemsOf(file).Find(owner)->roles.auxiliary != Container::AuxiliaryKind::None)
                throw Error(ErrorCode::CorruptData, name + " belongs to another auxiliary image");
            const ImageSize size = file.GetItemDimensions(plan.item), ownerSize = file.GetItemDimensions(owner);
            if (size.width > ownerSize.width || size.height > ownerSize.height)
                throw Error(ErrorCode::CorruptData, name + " of " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                                        " pixels is larger than its image of " + std::to_string(ownerSize.width) + "x" +
                                                        std::to_string(ownerSize.height));
            plan.auxiliary.owner = owner;
            if (item->roles.auxiliary == Container::AuxiliaryKind::Depth)
                plan.auxiliary.depth = Container::ReadDepthRepresentation(file, plan.item);
        }

        // An auxiliary image shows as its image does. Writers repeat the image's transforms on
        // it, and then it takes its own (none: nullopt); else its image's turn and mirror, and
        // its crop only where both have one size (a crop of the image is no rectangle of a map
        // of another size).
        std::optional<std::vector<ImageTransform>> AuxiliaryTransforms(const File& file, const ConversionPlan& plan)
        {
            if (!file.GetItemTransformProperties(plan.item).empty())
                return std::nullopt;
            std::vector<ImageTransform> transforms = file.GetItemTransforms(plan.auxiliary.owner);
            if (file.GetItemDimensions(plan.auxiliary.owner) != plan.size)
                transforms.erase(std::remove_if(transforms.begin(), transforms.end(),
                                                [](const ImageTransform& transform) { return transform.kind == ImageTransform::Kind::Crop; }),
                                 transforms.end());
            return transforms;
        }

        // An auxiliary image's pixels: grey of its depth where it is monochrome, as far as the
        // encoder takes it; else RGB. Never alpha.
        PixelLayout AuxiliaryPixels(const File& file, const ConversionPlan& plan, const Encoder* encoder)
        {
            const auto takes = [encoder](PixelLayout pixels) {
                return encoder != nullptr && encoder->Takes(ImageLayout::Interleaved(ColourModel::RGB, pixels));
            };
            const CodedFormat format = file.GetItemCodedFormat(plan.item);
            const bool deep = format.lumaBitDepth > 8;
            if (format.chromaFormat == 0 && plan.itemType != "iovl")
            {
                if (deep && takes(PixelLayout::Grey16))
                    return PixelLayout::Grey16;
                if (takes(PixelLayout::Grey8))
                    return PixelLayout::Grey8;
            }
            return deep && takes(PixelLayout::RGB16) ? PixelLayout::RGB16 : PixelLayout::RGB8;
        }
    }

    EncodingRequest EncodingRequestOf(const ConversionRequest& request)
    {
        EncodingRequest encoding;
        encoding.quality = std::min(request.quality, EncodingRequest::MaxQuality);
        encoding.compressionLevel = request.pngCompressionLevel;
        encoding.tiffCompression = request.tiffCompression;
        encoding.tiffCompressionLevel = request.tiffCompressionLevel;
        encoding.lossless = request.webpLossless;
        encoding.threads = std::max(1u, request.threads);
        encoding.maxICCProfileSize = request.fileOptions.limits.maxICCProfileSize;
        return encoding;
    }

    bool WantsGainMap(const ConversionRequest& request, std::uint64_t scaleToSide)
    {
        return request.ultraHDR && !request.thumbnail && !request.pixelsOnly && scaleToSide == 0 && IsKnownFormat(static_cast<int>(request.format)) &&
               DescribeFormat(request.format).carriesGainMap;
    }

    namespace
    {
        // The item, its refusal in the wide mode, its size and rotation, with their lines;
        // `iccProfile` receives its colour profile.
        void PlanItem(const File& file, const ConversionRequest& request, const LogSink& log, ConversionPlan& plan,
                      std::vector<std::uint8_t>& iccProfile)
        {
            plan.item = PickItem(file, request, log, plan.scaleToSide);
            plan.itemType = file.GetItemType(plan.item);
            if (request.byItemID)
                PlanPickedItem(file, plan);
            log.Log(request.name + " - extracting item ID " + std::to_string(plan.item) + " of type `" + plan.itemType + "`");
            // The wide mode refuses by the File's own judgement, which names what it cannot
            // convert (an AV1 image, 16-bit samples, an overlay of overlays) before anything is
            // read or allocated; the strict rules keep their documented failures.
            if (plan.wideMode)
            {
                const ConversionRefusal refusal = JudgeConversion(file, plan.item);
                if (!refusal.reason.empty())
                    throw Error(refusal.code, refusal.reason);
            }

            plan.size = file.GetItemDimensions(plan.item);
            CheckImageArea(plan.size, plan.limits.maxImageArea);
            if (!plan.wideMode)
                CheckNotEmpty(file, plan);
            const std::shared_ptr<ISOBMFF::COLR> colorInformation = file.GetItemColorInformations(plan.item);
            plan.rotation = UprightRotation(file, plan.item);
            if (colorInformation)
                iccProfile = colorInformation->GetICCProfile();
            log.Log("Image size is " + std::to_string(plan.size.width) + "x" + std::to_string(plan.size.height) + " pixels");
        }

        // The size of the picture that the encoder will be given, as far as the item's
        // properties tell before anything is read: the wide mode cuts it to its clean aperture,
        // and a thumbnail made from the primary image is scaled down. A picture larger than
        // the output format holds is refused here, before its tiles are read.
        void CheckPictureFits(const File& file, const ConversionRequest& request, const ConversionPlan& plan)
        {
            ImageSize size = Turned(plan.size, plan.rotation.turn);
            if (plan.wideMode)
            {
                try
                {
                    size = ItemTransforms::PlanFor(plan.size, file.GetItemTransforms(plan.item)).size;
                }
                catch (const std::exception&)
                {
                    // The conversion fails on the transforms where it applies them.
                }
            }
            if (plan.scaleToSide != 0)
                size = PixelScaling::FitWithin(size, plan.scaleToSide);
            // A picture scaled down to a side is checked at the size it is written.
            const std::uint64_t side = request.thumbnailSide != 0 ? request.thumbnailSide : request.maxSide;
            if (side != 0)
                size = PixelScaling::FitWithin(size, side);
            CheckFormatHolds(DescribeFormat(request.format), size);
        }

        // Which stage makes the pixels, and what it starts from: the wide stage the items that
        // it composes, described here (their streams are read once the pixels are settled);
        // the strict pipeline the item's tiles, read here.
        void PlanSource(const File& file, const ConversionRequest& request, const LogSink& log, ConversionPlan& plan,
                        std::vector<Tile>& codedTiles)
        {
            plan.wide.active = ChoosesWideStage(file, plan, request, true);
            if (plan.wide.active)
                plan.wide.items = std::make_shared<PlannedItems>(file, plan.item);
            // Before the tile streams are read or any canvas allocated.
            CheckConversionMemory(file, plan, request, plan.wide.active);
            if (plan.wide.active)
            {
                const CodedFormat coded = file.GetItemCodedFormat(plan.item);
                const ChromaFormat chroma[] = {ChromaFormat::Monochrome, ChromaFormat::YUV420, ChromaFormat::YUV422, ChromaFormat::YUV444};
                plan.source.format = PictureFormat{chroma[std::min(coded.chromaFormat, 3u)], static_cast<std::uint8_t>(coded.lumaBitDepth)};
            }
            else
            {
                const Codec codec = Container::ReadCodedTiles(file, plan.item, codedTiles).codec;
                if (codedTiles.empty())
                    throw Error(NoHEVCDataCode(file, plan.item), "No HEVC data");
                CheckTileArea(codedTiles, plan.limits);
                plan.source = DescribeSource(codedTiles);
                plan.source.codec = codec;
                if (plan.itemType == "grid")
                    log.Log("Grid is composed of " + std::to_string(codedTiles.size()) + " tiles of " + std::to_string(plan.source.tileSize.width) + "x" +
                            std::to_string(plan.source.tileSize.height) + " pixels");
            }
        }

        // Metadata, as far as the format has places for it (its MetadataCapacity). The
        // documented file carries the ICC profile where the format's does (JPEG), and with
        // keepEXIF, where the format keeps the EXIF block as stored (JPEG), the block and the
        // stored orientation, unless its place cannot hold the block: without it the stored
        // orientation would be lost, so the picture is turned upright instead. The wider modes
        // give every format the ICC profile; Carry adds the XMP packet and, for upright
        // pixels, the EXIF block with its Orientation set to 1, trimmed to fit where keepEXIF's
        // block would have been left out. A thumbnail carries no EXIF or XMP, which describe
        // the photo; a format without an encoder carries nothing. Returns whether the pixels
        // are turned upright.
        bool PlanMetadata(const File& file, const ConversionRequest& request, std::vector<std::uint8_t>& iccProfile, ConversionPlan& plan)
        {
            plan.encoding.request = EncodingRequestOf(request);
            if (plan.auxiliary.owner != 0)
            {
                // The photo's profile and metadata describe the photo, not the map.
                if (plan.auxiliary.depth)
                    plan.encoding.metadata.texts.emplace_back("Depth representation", plan.auxiliary.depth->Describe());
                return true;
            }
            const MetadataCapacity& capacity = DescribeFormat(request.format).metadata;
            const bool known = IsKnownFormat(static_cast<int>(request.format));
            const bool carry = known && request.metadataMode == MetadataMode::Carry && !request.thumbnail;
            const bool storedEXIF = capacity.storedEXIF && request.keepEXIF;
            bool upright = true;
            bool uprightEXIF = carry && !storedEXIF;
            MetadataBlocks& metadata = plan.encoding.metadata;
            if (capacity.documentedICCProfile || (known && request.metadataMode != MetadataMode::Documented))
                metadata.iccProfile = std::move(iccProfile);
            if (storedEXIF)
            {
                upright = false;
                try
                {
                    metadata.exifData = CollectEXIFData(file, plan.item);
                }
                catch (...)
                {
                    plan.metadata.exifFailure = std::current_exception();
                }
                if (metadata.exifData.size() > capacity.EXIFBound(plan.limits.maxEXIFSize))
                {
                    if (carry)
                        uprightEXIF = true;
                    else
                        plan.metadata.exifLeftOut = metadata.exifData.size();
                    metadata.exifData = std::vector<std::uint8_t>();
                    upright = true;
                }
            }
            if (uprightEXIF)
                CarryUprightEXIF(file, plan.item, capacity, plan.limits.maxEXIFSize, metadata, plan.metadata.warnings);
            if (carry)
                CarryXMP(file, plan.item, capacity, upright, metadata, plan.metadata.warnings);
            if (!upright)
                plan.rotation = ConversionPlan::Rotation();  // the stored orientation: no turn, nothing to fail
            return upright;
        }

        // The gain map that an Ultra HDR file carries after the picture: asked for, of the
        // converted image (no thumbnail), in a format that can carry one. A map that the
        // file has but that cannot be used is a warning of the metadata stage.
        void PlanGainMap(const File& file, const ConversionRequest& request, bool upright, ConversionPlan& plan)
        {
            if (!WantsGainMap(request, plan.scaleToSide))
                return;
            HDR::GainMapLookup lookup = HDR::FindGainMap(file, plan.item);
            if (!lookup.map)
            {
                if (!lookup.problem.empty())
                    plan.metadata.warnings.push_back({Warning::Code::GainMapLeftOut, "Warning: the gain map cannot be used and is left out: " + lookup.problem});
                return;
            }
            ConversionPlan::GainMapOutput& output = plan.gainMap;
            output.active = true;
            output.map = std::move(*lookup.map);
            // The picture for its transforms and size, the map with its streams.
            output.items = std::make_shared<PlannedItems>(file, plan.item);
            output.items->AddComposed(file, output.map.map);
            output.upright = upright;
            output.format = request.format;
            output.maxXMPPacket = DescribeFormat(request.format).metadata.maxXMPPacket;
        }

        // The strict pipeline's canvas and colour model, and whether encoding overlaps the
        // decoding.
        void PlanCanvas(const Encoder* encoder, ConversionPlan& plan)
        {
            const MetadataBlocks& metadata = plan.encoding.metadata;
            // The decoder's YCbCr goes as it is to an encoder that takes it (JPEG's), where the
            // file carries an ICC profile; otherwise RGB.
            const bool takesYCbCr = encoder != nullptr && encoder->Takes(ImageLayout::Interleaved(ColourModel::YCbCr));
            plan.colour.model = takesYCbCr && !metadata.iccProfile.empty() ? ColourModel::YCbCr : ColourModel::RGB;

            // The tiles land turned, so that no second canvas is needed. The samples stay in 4:2:0
            // planes where the encoder takes them and the turn keeps their 2x2 blocks whole: half
            // the memory and the same file. JPEG's YCbCr has no chroma upsampled only to be
            // downsampled again; RGB keeps the coded samples, which the encoder has converted a
            // band at a time as it reads them.
            const bool settled = !plan.rotation.failure && !plan.metadata.exifFailure;
            const ImageLayout planes = plan.colour.model == ColourModel::YCbCr ? ImageLayout::Planes420() : ImageLayout::CodedPlanes420();
            plan.canvas = ImageLayout::Interleaved(plan.colour.model);
            if (encoder != nullptr && encoder->Takes(planes) && settled && plan.scaleToSide == 0 && plan.size.width != 0 &&
                plan.size.height != 0 && plan.source.uniformTiles && Canvas::TakesPlanes(plan.size, plan.rotation.turn, plan.source.tileSize))
                plan.canvas = planes;

            // With threads to decode on, an encoder that reads rows from the top down runs on
            // this thread as the tiles land, overlapping the decoding of the rest; pixels that
            // are turned or scaled as a whole after placing cannot be read before.
            plan.encoding.overlapsDecoding = encoder != nullptr && encoder->ReadsRowsInOrder() && plan.threads > 1 && settled &&
                                             plan.scaleToSide == 0 && plan.rotation.when == ConversionPlan::Rotation::When::WhilePlacing;
        }
    }

    namespace
    {
        // The conversion to sRGB: the image's profile (or nclx colour) read by Little CMS, and
        // the sRGB profile, or none, carried in its place. One that Little CMS cannot model
        // leaves the pixels and the profile as they are, with a warning at the metadata stage.
        void PlanSRGB(const File& file, const ConversionRequest& request, std::vector<std::uint8_t>& iccProfile, ConversionPlan& plan)
        {
            ColourSpace source;
            source.iccProfile = iccProfile;
            if (const std::shared_ptr<ISOBMFF::COLR> nclx = file.GetItemNCLXColorInformation(plan.item))
                source.nclx = ColourSpace::Coded{nclx->GetColourPrimaries(), nclx->GetTransferCharacteristics()};
            std::string refusal;
            plan.wide.colourTransform = ColourTransform::ToSRGB(source, PixelLayout::RGB8, request.srgb.intent, refusal);
            if (!refusal.empty())
            {
                plan.metadata.warnings.push_back({Warning::Code::SRGBConversionSkipped, "Warning: pixels are not converted to sRGB: " + refusal});
                return;
            }
            iccProfile = request.srgb.writeProfile ? ColourTransform::SRGBProfile() : std::vector<std::uint8_t>();
        }

        // The streams that the wide stage decodes: the item's, its alpha image's where the
        // pixels keep alpha, and a gain map's that the HDR picture is made with. A grey canvas
        // that the source does not fit is composed again in colour, if its estimate is within
        // the memory bound.
        void PlanWideStreams(const File& file, const ConversionRequest& request, ConversionPlan& plan)
        {
            if (request.describedOnly)
                return;
            plan.wide.items->ReadStreams(file, plan.item, HasAlpha(plan.wide.pixels));
            if (plan.hdr.gainMap)
                plan.wide.items->AddComposed(file, plan.hdr.gainMap->map);
            if (!plan.wide.greyCanvas)
                return;
            plan.wide.countsColour = true;
            try
            {
                CheckConversionMemory(file, plan, request, true);
            }
            catch (const Error& error)
            {
                // Any other failure the plan's own estimate has met already.
                if (error.Code() == ErrorCode::LimitExceeded)
                    plan.wide.colourRefusal = std::current_exception();
            }
            plan.wide.countsColour = false;
        }

        // The wide stage's pixel steps, for the pixels it composes.
        void PlanPixelSteps(const ConversionRequest& request, ConversionPlan& plan)
        {
            plan.wide.resizeSide = request.thumbnailSide != 0 ? request.thumbnailSide : request.maxSide;
            plan.wide.exactSide = request.thumbnailSide != 0;
            plan.wide.linearResize = !plan.hdr.keepsSignal;
            if (plan.wide.colourTransform)
                plan.wide.colourTransform = plan.wide.colourTransform->For(plan.wide.pixels);
        }
    }

    ConversionPlan PlanConversion(const File& file, const ConversionRequest& request, const LogSink& log)
    {
        ConversionPlan plan;
        plan.threads = std::max(1u, request.threads);
        plan.stopCheck = request.stopCheck;
        plan.threadShare = request.threadShare;
        plan.wideMode = request.fileOptions.wideMode;
        plan.limits = request.fileOptions.limits;
        plan.metadata.mode = request.metadataMode;

        std::vector<std::uint8_t> iccProfile;
        PlanItem(file, request, log, plan, iccProfile);
        plan.hdr = PlanHDR(file, request, plan);
        CheckPictureFits(file, request, plan);
        PlanSource(file, request, log, plan, plan.codedTiles);
        plan.colour.signal = ItemColourSignal(file, plan.item);
        // A tone-mapped picture is in sRGB already, when that is asked; an auxiliary map holds
        // no colours.
        if (request.srgb.enabled && !plan.hdr.Active() && plan.auxiliary.owner == 0)
            PlanSRGB(file, request, iccProfile, plan);
        const bool upright = PlanMetadata(file, request, iccProfile, plan);
        ApplyHDRMetadata(plan.hdr, DescribeFormat(request.format).metadata, plan.encoding.metadata);
        if (request.srgb.enabled && plan.hdr.toneMapper && !request.srgb.writeProfile)
            plan.encoding.metadata.iccProfile.clear();
        PlanGainMap(file, request, upright, plan);

        plan.encoding.encoder = MakeEncoder(request.format, plan.encoding.request, plan.encoding.metadata);
        const Encoder* encoder = plan.encoding.encoder.get();
        if (plan.wide.active && plan.auxiliary.owner != 0)
        {
            plan.wide.pixels = AuxiliaryPixels(file, plan, encoder);
            plan.wide.transforms = AuxiliaryTransforms(file, plan);
            plan.rotation = ConversionPlan::Rotation();
            if (!request.describedOnly)
                plan.wide.items->ReadStreams(file, plan.item, false);
            return plan;
        }
        if (plan.wide.active)
        {
            plan.wide.pixels = WidePixels(plan, encoder);
            plan.wide.applyTransforms = upright;
            plan.rotation = ConversionPlan::Rotation();  // the stage applies the item's transforms itself
            PlanPixelSteps(request, plan);
            plan.wide.greyCanvas = HoldsGreyCanvas(plan, request, plan.wide.pixels);
            PlanWideStreams(file, request, plan);
            return plan;
        }
        PlanCanvas(encoder, plan);
        return plan;
    }

    bool HoldsGreyCanvas(const ConversionPlan& plan, const ConversionRequest& request, PixelLayout pixels)
    {
        if (plan.wide.countsColour || HasAlpha(pixels) || IsGrey(pixels) || request.ChangesPixels() || plan.hdr.Active() || plan.scaleToSide != 0 ||
            plan.auxiliary.owner != 0 || WantsGainMap(request, plan.scaleToSide))
            return false;
        return FormatReadsRowSource(request.format, EncodingRequestOf(request), ImageLayout::Interleaved(ColourModel::RGB, pixels)) &&
               WideComposition::IsMonochrome(*plan.wide.items, plan.item);
    }

    std::uint64_t EstimateMemory(const File& file, const ConversionRequest& request)
    {
        // As PlanConversion decides, without its lines.
        std::vector<std::string> ignored;
        ConversionPlan plan;
        plan.item = PickItem(file, request, LogSink(ignored), plan.scaleToSide);
        plan.itemType = file.GetItemType(plan.item);
        plan.size = file.GetItemDimensions(plan.item);
        plan.rotation = UprightRotation(file, plan.item);
        if (request.byItemID)
            PlanPickedItem(file, plan);
        plan.hdr = PlanHDR(file, request, plan);
        plan.wideMode = request.fileOptions.wideMode;
        const bool judged = !plan.wideMode || file.GetConversionRefusal(plan.item).empty();
        const bool wideStage = ChoosesWideStage(file, plan, request, judged);
        if (wideStage)
            plan.wide.items = std::make_shared<PlannedItems>(file, plan.item);
        return EstimateConversionMemory(file, plan, request, wideStage);
    }
}
