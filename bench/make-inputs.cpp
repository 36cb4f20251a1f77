// Writes the inputs of compare.sh: phone-style HEIC photos of 12, 48 and 200 megapixels, and
// limited-range copies of the first two for colour-speed.sh; and for ultrahdr.sh the 12 and
// 200 megapixel photos with an HDR gain map as the two makers store it: a half-size
// monochrome grid with its headroom in the maker note (gainmap-12mp.heic), and a quarter-size
// grid with a tmap item (gainmap-200mp.heic); and for the tone-mapping row of ultrahdr.sh
// the 12 megapixel photo at 10 bits, in BT.2100 PQ, in HLG and in SDR (hdr-pq-12mp.heic,
// hdr-hlg-12mp.heic, sdr10-12mp.heic), the signal stated in the streams' VUI; and copies of
// the 12 and 200 megapixel photos tagged with a real Display P3 profile (Little CMS's), for
// filters.sh, since the others' made-up profile is one that no colour conversion can read.
// Every tile holds the same photo-like 512x512 picture (texture and grain, not flat), so
// that decoding, JPEG and zlib do the work that a real photo asks of them.
//
// With a real photo given (a HEIC file the library reads, e.g. the corpus's
// autumn_1440x960.heic), also real-photo-12mp.heic: the same 12-megapixel layout whose 48
// tiles are 512x512 crops of that photo, each from another place and every other one
// mirrored, each encoded on its own, so that the pixels hold a photo's statistics and no
// tile repeats another (which deflate would find, and which the decoder decodes once); and
// for filters.sh the same tagged Display P3 (real-photo-12mp-p3.heic) and a 200-megapixel
// one of 768 such tiles (real-photo-200mp.heic, and real-photo-200mp-p3.heic in Display P3).
//
//     bench_make-inputs DIRECTORY [PHOTO.heic]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Tessalume/File.hpp"
#include "Tessalume/HEVCDecoder.hpp"
#include "support/ColourProfiles.hpp"
#include "support/EXIFWriter.hpp"
#include "support/GainMapFixtures.hpp"
#include "support/HEICWriter.hpp"

namespace
{
    using namespace TessalumeTest;

    struct Input
    {
        const char* name;
        unsigned width;
        unsigned height;
        const char* limitedName;  // the same photo with limited-range samples, or none
        const char* displayP3Name; // the same photo with a Display P3 profile, or none
    };

    const Input inputs[] = {
        {"photo-12mp.heic", 4032, 3024, "photo-12mp-limited.heic", "photo-12mp-p3.heic"},
        {"photo-48mp.heic", 8064, 6048, "photo-48mp-limited.heic", nullptr},
        {"photo-200mp.heic", 12240, 16320, nullptr, "photo-200mp-p3.heic"},
    };

    // Small deterministic generator, so the inputs are the same on every machine.
    struct Noise
    {
        std::uint32_t state = 12345;
        int Next(int amplitude)
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
        }
    };

    std::uint8_t Clamp(double value) { return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

    // Soft light falling across the frame, foliage-like texture of several scales, edges, grain.
    YUV420Picture MakePhotoTile(unsigned size)
    {
        YUV420Picture picture;
        picture.width = picture.height = size;
        picture.y.resize(size * size);
        const unsigned half = (size + 1) / 2;
        picture.cb.resize(half * half);
        picture.cr.resize(half * half);
        Noise noise;
        for (unsigned y = 0; y < size; ++y)
            for (unsigned x = 0; x < size; ++x)
            {
                const double light = 70 + 90.0 * (x + y) / (2.0 * size);
                const double texture = 22 * std::sin(x * 0.045 + std::sin(y * 0.031) * 3) * std::cos(y * 0.052 + x * 0.013) +
                                       9 * std::sin(x * 0.31 + y * 0.17) * std::sin(y * 0.23 - x * 0.05);
                const double edge = ((x / 97 + y / 61) % 3 == 0) ? 25 : 0;
                picture.y[y * size + x] = Clamp(light + texture + edge + noise.Next(7));
            }
        for (unsigned y = 0; y < half; ++y)
            for (unsigned x = 0; x < half; ++x)
            {
                picture.cb[y * half + x] = Clamp(118 + 14 * std::sin(x * 0.02 + y * 0.011) + noise.Next(2));
                picture.cr[y * half + x] = Clamp(136 + 12 * std::cos(y * 0.017 - x * 0.008) + noise.Next(2));
            }
        return picture;
    }

    PhoneLayoutOptions PhoneOptions(unsigned width, unsigned height)
    {
        PhoneLayoutOptions options;
        options.width = width;
        options.height = height;
        options.rotation = std::uint8_t(3);  // held upright: a quarter turn clockwise
        options.gridColr = true;             // the ICC profile on the image itself, as phones write it
        options.iccProfileSize = 3144;       // the size of a Display P3 profile
        return options;
    }

    // The layout's colr property (the grid's and the tiles') given `profile` instead.
    void ReplaceProfile(PhoneLayout& phone, const Bytes& profile)
    {
        for (Bytes& property : phone.writer.properties)
            if (property.size() >= 12 && std::string(property.begin() + 4, property.begin() + 8) == "colr")
            {
                property = ColrICCBox(profile);
                return;
            }
        throw std::runtime_error("the phone layout has no colr property");
    }

    // The primary image of a HEIC file as one 8-bit 4:2:0 picture, decoded by the library.
    YUV420Picture DecodePhoto(const std::string& path)
    {
        const HEIC::File file{HEIC::Path(path)};
        const unsigned item = file.GetPrimaryItemID();
        std::vector<HEIC::Tile> tiles, decoded;
        file.GetItemHEVCTiles(item, tiles);
        if (tiles.size() != 1)
            throw std::runtime_error(path + ": a single coded image is needed, not a grid");
        HEIC::HEVCDecoder().Decode(tiles, decoded);
        const HEIC::Tile& tile = decoded.front();
        YUV420Picture picture;
        picture.width = static_cast<unsigned>(tile.first.width);
        picture.height = static_cast<unsigned>(tile.first.height);
        const std::size_t luma = std::size_t(picture.width) * picture.height;
        const std::size_t chroma = std::size_t((picture.width + 1) / 2) * ((picture.height + 1) / 2);
        if (tile.second.size() < luma + 2 * chroma)
            throw std::runtime_error(path + ": decoded planes too short");
        picture.y.assign(tile.second.begin(), tile.second.begin() + luma);
        picture.cb.assign(tile.second.begin() + luma, tile.second.begin() + luma + chroma);
        picture.cr.assign(tile.second.begin() + luma + chroma, tile.second.begin() + luma + 2 * chroma);
        return picture;
    }

    // A crop of `size` x `size` at an even place, mirrored left to right if asked.
    YUV420Picture Crop(const YUV420Picture& photo, unsigned left, unsigned top, unsigned size, bool mirrored)
    {
        YUV420Picture crop;
        crop.width = crop.height = size;
        crop.y.resize(std::size_t(size) * size);
        crop.cb.resize(std::size_t(size / 2) * (size / 2));
        crop.cr.resize(crop.cb.size());
        const unsigned photoChroma = (photo.width + 1) / 2;
        for (unsigned y = 0; y < size; ++y)
            for (unsigned x = 0; x < size; ++x)
                crop.y[y * size + x] = photo.y[(top + y) * photo.width + left + (mirrored ? size - 1 - x : x)];
        for (unsigned y = 0; y < size / 2; ++y)
            for (unsigned x = 0; x < size / 2; ++x)
            {
                const std::size_t from = (top / 2 + y) * photoChroma + left / 2 + (mirrored ? size / 2 - 1 - x : x);
                crop.cb[y * (size / 2) + x] = photo.cb[from];
                crop.cr[y * (size / 2) + x] = photo.cr[from];
            }
        return crop;
    }

    // A gain map over the phone's photo: a grid of monochrome 512x512 tiles of `width` x
    // `height`, an auxl reference, and its headroom in the maker note or a tmap item.
    void AddGainMap(PhoneLayout& phone, unsigned width, unsigned height, bool toneMap, const EncodedPicture& tile)
    {
        HEICWriter& writer = phone.writer;
        const unsigned columns = (width + 511) / 512, rows = (height + 511) / 512;
        const std::uint16_t hvcc = writer.AddProperty(HVCCBox(tile)), extents = writer.AddProperty(ISPEBox(512, 512));
        std::vector<std::uint32_t> tiles;
        for (unsigned i = 0; i < columns * rows; ++i)
        {
            tiles.push_back(writer.AddHEVCItem(tile, std::vector<std::uint16_t>{hvcc, extents}));
            writer.Item(tiles.back()).hidden = true;
        }
        const std::uint32_t grid = writer.AddItem("grid", GridRecord(rows, columns, width, height), Storage::ItemDataBox);
        writer.Item(grid).hidden = true;
        writer.Associate(grid, writer.AddProperty(ISPEBox(width, height)));
        writer.Associate(grid, writer.AddProperty(AUXCBox(toneMap ? SamsungGainMapURN : AppleGainMapURN)), true);
        writer.AddReference("dimg", grid, tiles);
        writer.AddReference("auxl", grid, {phone.gridID});
        if (toneMap)
        {
            ToneMapValues values;
            values.alternateHeadroom = values.channels[0].gainMapMax = 2.3;
            const std::uint32_t tmap = writer.AddItem("tmap", ToneMapPayload(values), Storage::ItemDataBox);
            writer.Associate(tmap, writer.AddProperty(ISPEBox(4 * width, 4 * height)));
            writer.AddReference("dimg", tmap, {phone.gridID, grid});
            return;
        }
        EXIFSpec exif;
        exif.orientation = std::nullopt;
        exif.makerNote = HeadroomMakerNote(1.0, 0.3);
        writer.Item(phone.exifID).data = EXIFItemData(exif);
    }

    // A monochrome tile of smooth gains, as a map of a photo holds.
    EncodedPicture MakeMapTile(const EncodeOptions& encode)
    {
        RawPicture map = MakeTestPattern(512, 512, PixelFormat::Gray, 5);
        for (unsigned y = 0; y < 512; ++y)
            for (unsigned x = 0; x < 512; ++x)
                map.planes[0][y * 512 + x] = static_cast<std::uint8_t>(40 + (x + y) / 6 + ((x / 64 + y / 48) % 4 == 0 ? 90 : 0));
        return EncodeHEVC(map, encode);
    }

    // The photo-like tile at 10 bits (each sample times four), its signal in the VUI.
    EncodedPicture MakeTenBitTile(const YUV420Picture& photo, EncodeOptions encode, int transfer)
    {
        RawPicture picture;
        picture.format = PixelFormat::YUV420P10LE;
        picture.width = photo.width;
        picture.height = photo.height;
        for (const Bytes* plane : {&photo.y, &photo.cb, &photo.cr})
        {
            Bytes wide(plane->size() * 2);
            for (std::size_t i = 0; i < plane->size(); ++i)
            {
                const unsigned value = (*plane)[i] * 4u;
                wide[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
                wide[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
            }
            picture.planes.push_back(std::move(wide));
        }
        encode.primaries = transfer == 1 ? 1 : 9;
        encode.matrix = transfer == 1 ? 1 : 9;
        encode.transfer = transfer;
        return EncodeHEVC(picture, encode);
    }

    // A real-photo layout of width x height written as `name`, and as `displayP3Name` (if
    // any) with a Display P3 profile.
    void WriteRealPhoto(const std::string& directory, const YUV420Picture& photo, const std::string& photoPath, const EncodeOptions& encode,
                        unsigned width, unsigned height, const char* name, const char* displayP3Name)
    {
        PhoneLayout phone = MakePhoneLayout(PhoneOptions(width, height));
        const unsigned tile = 512;
        if (photo.width < tile || photo.height < tile)
            throw std::runtime_error(photoPath + ": smaller than one tile");
        std::vector<EncodedPicture> encoded(phone.tileIDs.size());
        std::vector<std::thread> encoders;
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned t = 0; t < threads; ++t)
            encoders.emplace_back([&, t] {
                for (std::size_t i = t; i < encoded.size(); i += threads)
                {
                    const unsigned column = static_cast<unsigned>(i % phone.columns), row = static_cast<unsigned>(i / phone.columns);
                    const unsigned left = ((column * 211 + row * 97) % (photo.width - tile + 1)) & ~1u;
                    const unsigned top = ((row * 131 + column * 53) % (photo.height - tile + 1)) & ~1u;
                    encoded[i] = EncodeHEVC(Crop(photo, left, top, tile, (column + row) % 2 == 1), encode);
                }
            });
        for (std::thread& encoder : encoders)
            encoder.join();
        // The tiles share the first one's hvcC, as a phone's do: their parameter sets agree.
        for (const EncodedPicture& picture : encoded)
            if (picture.sps != encoded.front().sps || picture.pps != encoded.front().pps || picture.vps != encoded.front().vps)
                throw std::runtime_error("tiles encoded with different parameter sets");
        phone.writer.properties[0] = HVCCBox(encoded.front());
        for (std::size_t i = 0; i < phone.tileIDs.size(); ++i)
            phone.writer.Item(phone.tileIDs[i]).data = encoded[i].ItemData();
        const std::string path = directory + "/" + name;
        phone.writer.Write(path);
        std::printf("%s: %ux%u in %zu tiles cut from %s\n", path.c_str(), width, height, phone.tileIDs.size(), photoPath.c_str());
        if (!displayP3Name)
            return;
        ReplaceProfile(phone, DisplayP3Profile());
        const std::string taggedPath = directory + "/" + displayP3Name;
        phone.writer.Write(taggedPath);
        std::printf("%s: the same, with a Display P3 profile\n", taggedPath.c_str());
    }
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: %s DIRECTORY [PHOTO.heic]\n", argv[0]);
        return 2;
    }
    try
    {
        EncodeOptions encode;
        encode.qp = 24;
        encode.preset = "medium";
        const EncodedPicture tile = EncodeHEVC(MakePhotoTile(512), encode);
        std::printf("photo-like tile: %zu bytes of HEVC\n", tile.ItemData().size());
        // The same photo with limited-range samples, as many cameras write them: the same
        // work but for the colour conversion.
        EncodeOptions limited = encode;
        limited.fullRange = false;
        const EncodedPicture limitedTile = EncodeHEVC(MakePhotoTile(512), limited);
        for (const Input& input : inputs)
        {
            PhoneLayout phone = MakePhoneLayout(PhoneOptions(input.width, input.height));
            // The tiles share their hvcC (the first property): swap in the photo-like tile's.
            phone.writer.properties[0] = HVCCBox(tile);
            const Bytes data = tile.ItemData();
            for (std::uint32_t id : phone.tileIDs)
                phone.writer.Item(id).data = data;
            const std::string path = std::string(argv[1]) + "/" + input.name;
            phone.writer.Write(path);
            std::printf("%s: %ux%u in %zu tiles\n", path.c_str(), input.width, input.height, phone.tileIDs.size());
            if (input.displayP3Name)
            {
                PhoneLayout tagged = phone;
                ReplaceProfile(tagged, DisplayP3Profile());
                const std::string taggedPath = std::string(argv[1]) + "/" + input.displayP3Name;
                tagged.writer.Write(taggedPath);
                std::printf("%s: the same, with a Display P3 profile\n", taggedPath.c_str());
            }
            if (!input.limitedName)
                continue;
            phone.writer.properties[0] = HVCCBox(limitedTile);
            for (std::uint32_t id : phone.tileIDs)
                phone.writer.Item(id).data = limitedTile.ItemData();
            const std::string limitedPath = std::string(argv[1]) + "/" + input.limitedName;
            phone.writer.Write(limitedPath);
            std::printf("%s: the same, limited range\n", limitedPath.c_str());
        }
        const EncodedPicture mapTile = MakeMapTile(encode);
        for (const bool large : {false, true})
        {
            const unsigned width = large ? 12240 : 4032, height = large ? 16320 : 3024;
            PhoneLayout phone = MakePhoneLayout(PhoneOptions(width, height));
            phone.writer.properties[0] = HVCCBox(tile);
            for (std::uint32_t id : phone.tileIDs)
                phone.writer.Item(id).data = tile.ItemData();
            AddGainMap(phone, large ? width / 4 : width / 2, large ? height / 4 : height / 2, large, mapTile);
            const std::string path = std::string(argv[1]) + (large ? "/gainmap-200mp.heic" : "/gainmap-12mp.heic");
            phone.writer.Write(path);
            std::printf("%s: %ux%u with a gain map\n", path.c_str(), width, height);
        }
        const YUV420Picture photoTile = MakePhotoTile(512);
        for (const auto& [name, transfer] : {std::pair<const char*, int>{"hdr-pq-12mp.heic", 16}, {"hdr-hlg-12mp.heic", 18}, {"sdr10-12mp.heic", 1}})
        {
            const EncodedPicture deep = MakeTenBitTile(photoTile, encode, transfer);
            PhoneLayoutOptions options = PhoneOptions(4032, 3024);
            options.format = PixelFormat::YUV420P10LE;  // the pixi and thumbnail at 10 bits
            PhoneLayout phone = MakePhoneLayout(options);
            phone.writer.properties[0] = HVCCBox(deep);
            for (std::uint32_t id : phone.tileIDs)
                phone.writer.Item(id).data = deep.ItemData();
            const std::string path = std::string(argv[1]) + "/" + name;
            phone.writer.Write(path);
            std::printf("%s: 4032x3024 at 10 bits, transfer %d\n", path.c_str(), transfer);
        }
        if (argc == 3)
        {
            const YUV420Picture photo = DecodePhoto(argv[2]);
            WriteRealPhoto(argv[1], photo, argv[2], encode, 4032, 3024, "real-photo-12mp.heic", "real-photo-12mp-p3.heic");
            WriteRealPhoto(argv[1], photo, argv[2], encode, 12240, 16320, "real-photo-200mp.heic", "real-photo-200mp-p3.heic");
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
