/*
 * Builds HEIF test files in memory by filling a HEICWriter with coded test patterns, properties
 * and references. Each Make function sets the brands, adds the primary item first and then hangs
 * further items on it, and returns the writer with the item IDs so that a test can go on changing
 * it. AddAlphaImage is the shared step by which single images and overlay layers get their alpha.
 */
#include "support/WideFixtures.hpp"

#include <stdexcept>

namespace TessalumeTest
{
    namespace
    {
        // One depth entry per channel: a format without chroma gets one, the others three, so a
        // 10-bit 4:2:0 picture gives {10, 10, 10}.
        Bytes PIXIFor(PixelFormat format)
        {
            const auto depth = static_cast<std::uint8_t>(BitDepth(format));
            return ChromaFormatIDC(format) == 0 ? PIXIBox({depth}) : PIXIBox({depth, depth, depth});
        }

    }

    std::uint32_t AddAlphaImage(HEICWriter& writer, std::uint32_t masterID, const EncodedPicture& picture,
                                const std::string& urn, PixelFormat format, unsigned lengthSize)
    {
        const std::uint32_t alphaID = writer.AddHEVCItem(picture, 0, lengthSize);
        // Hidden, because the alpha plane is there to serve its master and is not a picture to
        // show by itself.
        writer.Item(alphaID).hidden = true;
        writer.Associate(alphaID, writer.AddProperty(PIXIFor(format)));
        writer.Associate(alphaID, writer.AddProperty(AUXCBox(urn)), true);
        // The reference runs from the alpha image to its master, not the other way.
        writer.AddReference("auxl", alphaID, {masterID});
        return alphaID;
    }

    ImageFile MakeImageFile(const ImageFileOptions& options)
    {
        // The link from alpha to image lives in the iref box, so leaving that box out would cut
        // the alpha image loose. The clash is a mistake in the test, hence logic_error.
        if (options.alpha && !options.iref)
            throw std::logic_error("MakeImageFile: an alpha image needs its iref reference");
        ImageFile file;
        HEICWriter& writer = file.writer;
        writer.majorBrand = options.majorBrand;
        writer.compatibleBrands = options.compatibleBrands;
        file.picture = EncodeTestPattern(options.width, options.height, options.format, options.seed, options.encode);
        file.imageID = writer.AddHEVCItem(file.picture, 1, options.lengthSize);
        if (options.pixi)
            writer.Associate(file.imageID, writer.AddProperty(PIXIFor(options.format)));
        // Each box is added once and its index kept, so that the alpha image below can be tied to
        // the same properties instead of to copies.
        std::vector<std::uint16_t> transforms;
        for (const Bytes& box : options.transforms)
            transforms.push_back(writer.AddProperty(box));
        // Done after pixi, because the order of association is the order in which the transforms
        // apply.
        for (std::uint16_t index : transforms)
            writer.Associate(file.imageID, index, true);
        writer.primaryItemID = file.imageID;

        if (options.alpha)
        {
            // A pattern of its own, so that alpha varies across the picture.
            file.alphaPicture =
                EncodeTestPattern(options.width, options.height, options.alphaFormat, options.seed + 100, options.encode);
            file.alphaID = AddAlphaImage(writer, file.imageID, file.alphaPicture, options.alphaURN, options.alphaFormat,
                                         options.lengthSize);
            if (options.alphaSharesTransforms)
                for (std::uint16_t index : transforms)
                    writer.Associate(file.alphaID, index, true);
        }
        // The box is only marked for omission here; the writer leaves it out when the file is
        // built.
        if (!options.iref)
            writer.omittedBoxes.insert("iref");
        return file;
    }

    ImageFile MakeOverlayFile(const OverlayOptions& options)
    {
        ImageFile file;
        HEICWriter& writer = file.writer;
        writer.majorBrand = options.majorBrand;
        writer.compatibleBrands = options.compatibleBrands;
        // The overlay record holds the offsets, so they are gathered before the layer items exist.
        // Offsets, layers and layer IDs all keep the order of options.layers.
        std::vector<OverlayOffset> offsets;
        for (const OverlayLayerSpec& layer : options.layers)
            offsets.push_back(layer.offset);
        file.imageID = writer.AddItem(
            "iovl", OverlayRecord(options.fillRGBA, options.canvasWidth, options.canvasHeight, offsets, options.wideFields),
            Storage::ItemDataBox, 1);
        writer.Associate(file.imageID, writer.AddProperty(ISPEBox(options.canvasWidth, options.canvasHeight)));
        for (const Bytes& box : options.transforms)
            writer.Associate(file.imageID, writer.AddProperty(box), true);
        writer.primaryItemID = file.imageID;

        // All layers are added before any alpha image, which keeps their IDs in one run: with two
        // layers they are 2 and 3, and the first alpha image comes after them.
        std::vector<EncodedPicture> pictures;
        for (const OverlayLayerSpec& layer : options.layers)
        {
            pictures.push_back(EncodeTestPattern(layer.width, layer.height, options.format, layer.seed));
            const std::uint32_t id = writer.AddHEVCItem(pictures.back());
            writer.Item(id).hidden = true;
            file.layerIDs.push_back(id);
        }
        writer.AddReference("dimg", file.imageID, file.layerIDs);
        // Goes by index because the layer's options and its ID sit in two parallel lists. The
        // alpha IDs are not reported: file.alphaID stays 0 for overlays.
        for (std::size_t i = 0; i < options.layers.size(); ++i)
            if (options.layers[i].alpha)
            {
                const OverlayLayerSpec& layer = options.layers[i];
                // Same size as the layer but another seed (1 becomes 101), so the alpha plane does
                // not repeat the layer's own pattern.
                const EncodedPicture alpha = EncodeTestPattern(layer.width, layer.height, PixelFormat::Gray, layer.seed + 100);
                AddAlphaImage(writer, file.layerIDs[i], alpha);
            }
        return file;
    }

    ImageFile MakeAV1File(unsigned width, unsigned height)
    {
        ImageFile file;
        HEICWriter& writer = file.writer;
        writer.majorBrand = "avif";
        writer.compatibleBrands = {"mif1", "miaf", "avif"};
        // A temporal delimiter OBU and a padding OBU: AV1-shaped bytes, no picture.
        file.imageID = writer.AddItem("av01", Bytes{0x12, 0x00, 0x7A, 0x02, 0xAB, 0xCD}, Storage::MediaData, 1);
        // av1C is associated as essential, unlike ispe and pixi, since a reader cannot decode the
        // item without it.
        writer.Associate(file.imageID, writer.AddProperty(AV1CBox()), true);
        writer.Associate(file.imageID, writer.AddProperty(ISPEBox(width, height)));
        writer.Associate(file.imageID, writer.AddProperty(PIXIBox()));
        writer.primaryItemID = file.imageID;
        return file;
    }
}
