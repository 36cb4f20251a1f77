// Writes seeds for the structure-aware target: real files of the shared corpus, each with one
// hostile field (an alpha plane of no size, an overlay naming one layer over and over, a canvas
// of no size or of half a gigapixel over a tiny layer, an Exif block with a broken byte order
// mark or no TIFF structure, XMP stating the orientation in each valid form), rebuilt by the
// test-side writer. The corpus files themselves stay where they are; when the corpus is
// absent nothing is written. Usage: fuzz_make_hostile_seeds CORPUS_DIR OUT_DIR
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/HEICReader.hpp"
#include "support/TestFiles.hpp"

#include "MetadataMutations.hpp"
#include "ModelMutations.hpp"

using namespace TessalumeTest;

namespace
{
    // The fuzz targets convert overlays of up to this many layers.
    constexpr std::size_t RepeatedLayerCount = 8;

    std::uint32_t FirstItemOfType(const HEICWriter& writer, const std::string& type)
    {
        for (const ItemSpec& item : writer.items)
            if (item.type == type)
                return item.id;
        throw std::runtime_error("no " + type + " item");
    }

    std::uint32_t AlphaItem(const HEICWriter& writer)
    {
        for (const ReferenceSpec& reference : writer.references)
            if (reference.type == "auxl")
                return reference.fromItemID;
        throw std::runtime_error("no alpha item");
    }

    // Gives the item an ispe of its own (properties may be shared) of the given size.
    void SetImageSize(HEICWriter& writer, std::uint32_t id, std::uint32_t width, std::uint32_t height)
    {
        const std::uint16_t ispe = writer.AddProperty(ISPEBox(width, height));
        for (AssociationSpec& entry : writer.associations)
            if (entry.itemID == id)
                for (auto& property : entry.properties)
                    if (property.first >= 1 && property.first <= writer.properties.size() &&
                        BoxType(writer.properties[property.first - 1u]) == "ispe")
                        property.first = ispe;
    }

    ReferenceSpec& LayerReference(HEICWriter& writer, std::uint32_t overlay)
    {
        for (ReferenceSpec& reference : writer.references)
            if (reference.fromItemID == overlay && reference.type == "dimg")
                return reference;
        throw std::runtime_error("overlay without layers");
    }

    void NameOneLayerRepeatedly(HEICWriter& writer, std::size_t count)
    {
        ItemSpec& overlay = writer.Item(FirstItemOfType(writer, "iovl"));
        ReferenceSpec& layers = LayerReference(writer, overlay.id);
        layers.toItemIDs.assign(count, layers.toItemIDs.front());
        OverlayFields fields = ReadOverlayFields(overlay.data).value();
        fields.offsets.resize(count, fields.offsets.front());
        overlay.data = WriteOverlayFields(fields);
    }

    void EmptyCanvas(HEICWriter& writer)
    {
        ItemSpec& overlay = writer.Item(FirstItemOfType(writer, "iovl"));
        OverlayFields fields = ReadOverlayFields(overlay.data).value();
        fields.outputWidth = fields.outputHeight = 0;
        overlay.data = WriteOverlayFields(fields);
        SetImageSize(writer, overlay.id, 0, 0);
    }

    // A canvas just under the default area limit over one 12-bit monochrome layer.
    void HugeCanvas(HEICWriter& writer, bool turned)
    {
        const std::uint32_t layer = writer.primaryItemID;
        const std::uint32_t side = 23170;
        const std::uint32_t overlay = writer.AddItem("iovl", OverlayRecord({0, 0, 0, 0xFFFF}, side, side, {{0, 0}}, true), Storage::ItemDataBox);
        writer.Associate(overlay, writer.AddProperty(ISPEBox(side, side)));
        if (turned)
            writer.Associate(overlay, writer.AddProperty(IROTBox(1)), true);
        writer.AddReference("dimg", overlay, {layer});
        writer.omittedBoxes.erase("iref");
        writer.Item(layer).hidden = true;
        writer.primaryItemID = overlay;
    }

    // "MM\0*" becomes "MM*\0" and "II*\0" becomes "II\0*": the magic number in the wrong order.
    void BreakTIFFMagic(HEICWriter& writer)
    {
        ItemSpec& exif = writer.Item(FirstItemOfType(writer, "Exif"));
        const std::size_t start = 4 + std::size_t(ModelMutations::GetU32(exif.data, 0));
        if (start + 4 > exif.data.size())
            throw std::runtime_error("Exif item too short");
        std::swap(exif.data[start + 2], exif.data[start + 3]);
        exif.extentSizes.clear();
    }

    void ReplaceExif(HEICWriter& writer, const std::string& payload)
    {
        ItemSpec& exif = writer.Item(FirstItemOfType(writer, "Exif"));
        exif.data.assign(payload.begin(), payload.end());
        exif.extentSizes.clear();
    }

    void ReplaceXMP(HEICWriter& writer, unsigned form)
    {
        ItemSpec& xmp = writer.Item(FirstItemOfType(writer, "mime"));
        const std::string packet = MetadataMutations::XMPPacket(form, "6");
        xmp.data.assign(packet.begin(), packet.end());
        xmp.extentSizes.clear();
    }

    struct HostileSeed
    {
        std::string name;
        std::string source;  // in the corpus
        std::function<void(HEICWriter&)> change;
    };

    std::vector<HostileSeed> HostileSeeds()
    {
        std::vector<HostileSeed> seeds = {
            {"alpha-ispe-0x0.heic", "with-alpha-512x512.heic", [](HEICWriter& w) { SetImageSize(w, AlphaItem(w), 0, 0); }},
            {"alpha-ispe-5x0.heic", "with-alpha-512x512.heic", [](HEICWriter& w) { SetImageSize(w, AlphaItem(w), 5, 0); }},
            {"alpha-ispe-0x5.heic", "with-alpha-512x512.heic", [](HEICWriter& w) { SetImageSize(w, AlphaItem(w), 0, 5); }},
            {"overlay-one-layer-repeated.heic", "overlay_1000x680.heic", [](HEICWriter& w) { NameOneLayerRepeatedly(w, RepeatedLayerCount); }},
            {"overlay-canvas-0x0.heic", "overlay_1000x680.heic", EmptyCanvas},
            {"overlay-huge-canvas-12bit.heic", "L_12__29x100.heif", [](HEICWriter& w) { HugeCanvas(w, false); }},
            {"overlay-huge-canvas-12bit-irot.heic", "L_12__29x100.heif", [](HEICWriter& w) { HugeCanvas(w, true); }},
            {"exif-broken-tiff-magic.heic", "L_exif_xmp_iptc.heic", BreakTIFFMagic},
            {"exif-not-tiff.heic", "L_exif_xmp_iptc.heic", [](HEICWriter& w) { ReplaceExif(w, std::string("\0\0\0\0no TIFF here", 16)); }},
        };
        for (unsigned form = 0; form < MetadataMutations::XMPFormCount; ++form)
            seeds.push_back({"xmp-orientation-form-" + std::to_string(form) + ".heic", "L_exif_xmp_iptc.heic",
                             [form](HEICWriter& w) { ReplaceXMP(w, form); }});
        return seeds;
    }
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s CORPUS_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus = argv[1], out = argv[2];
    std::filesystem::create_directories(out);
    if (!std::filesystem::is_directory(corpus))
        return 0;  // no corpus here: the writer-made seeds serve alone
    int status = 0;
    for (const HostileSeed& seed : HostileSeeds())
    {
        const std::filesystem::path source = corpus / seed.source;
        if (!std::filesystem::exists(source))
            continue;
        try
        {
            std::optional<HEICWriter> writer = ReadHEICWriter(ReadFile(source.string()));
            if (!writer)
                throw std::runtime_error("not read as HEIF");
            seed.change(*writer);
            ModelMutations::FitFields(*writer);
            WriteFile((out / seed.name).string(), writer->Build());
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "fuzz_make_hostile_seeds: %s from %s: %s\n", seed.name.c_str(), seed.source.c_str(), error.what());
            status = 1;
        }
    }
    return status;
}
