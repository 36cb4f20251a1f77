// Parse cost of a phone photo's layout: a 4032x3024 grid of 48 tiles of 512x512, a thumbnail,
// an Exif and an XMP item, one shared hvcC, ispe and colr (ICC profile), 4 MB of mdat.
// The parse must cost in proportion to the metadata: mdat is never read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "ByteBuilder.hpp"

using namespace BoxmoorTest;

namespace
{
    constexpr std::uint16_t TileCount = 48;
    // Item IDs run without gaps: the grid is 1, the tiles 2 to 49, the thumbnail 50, Exif 51 and
    // XMP 52. The location loop in PhoneFile relies on this order.
    constexpr std::uint16_t GridID = 1;
    constexpr std::uint16_t ThumbnailID = TileCount + 2;
    constexpr std::uint16_t ExifID = TileCount + 3;
    constexpr std::uint16_t XMPID = TileCount + 4;
    constexpr std::size_t MediaSize = 4 * 1024 * 1024;

    // Builds the whole file in memory, inner boxes before the ones that enclose them. The counts,
    // item IDs and property indices written here refer to each other across boxes, so a change to
    // one list has to be carried into the others.
    Bytes PhoneFile()
    {
        Bytes infes;
        infes.Append(FullBoxOf("infe", 2, 0, Bytes().U16(GridID).U16(0).FourCC("grid").String("")));
        // Flag 1 marks an item as hidden: tiles are parts of the grid, not images to show by
        // themselves.
        for (std::uint16_t tile = 0; tile < TileCount; ++tile)
            infes.Append(FullBoxOf("infe", 2, 1, Bytes().U16(GridID + 1 + tile).U16(0).FourCC("hvc1").String("")));
        infes.Append(FullBoxOf("infe", 2, 0, Bytes().U16(ThumbnailID).U16(0).FourCC("hvc1").String("")));
        infes.Append(FullBoxOf("infe", 2, 1, Bytes().U16(ExifID).U16(0).FourCC("Exif").String("")));
        infes.Append(FullBoxOf("infe", 2, 1, Bytes().U16(XMPID).U16(0).FourCC("mime").String("").String("application/rdf+xml")));
        // 52 entries: the grid, 48 tiles, the thumbnail, Exif and XMP.
        const Bytes iinf = FullBoxOf("iinf", 0, 0, Bytes().U16(TileCount + 4).Append(infes));

        Bytes dimg;
        // One reference from the grid to its 48 tiles, whose order here is their row-by-row place
        // in the picture.
        dimg.U16(GridID).U16(TileCount);
        for (std::uint16_t tile = 0; tile < TileCount; ++tile)
            dimg.U16(GridID + 1 + tile);
        const Bytes iref = FullBoxOf("iref", 0, 0, Concat({BoxOf("dimg", dimg), BoxOf("thmb", Bytes().U16(ThumbnailID).U16(1).U16(GridID)),
                                                           BoxOf("cdsc", Bytes().U16(ExifID).U16(1).U16(GridID)),
                                                           BoxOf("cdsc", Bytes().U16(XMPID).U16(1).U16(GridID))}));

        Bytes hvccBody;
        // The 23 fixed bytes of the record, from version 1 to the array count 3. The byte 0x0F
        // packs constant frame rate 0, one temporal layer, nesting 1 and length size minus one 3.
        hvccBody.U8(1).U8(1).U32(0x60000000).U32(0x90000000).U16(0).U8(90).U16(0xF000).U8(0xFC).U8(0xFD).U8(0xF8).U8(0xF8)
            .U16(0).U8(0x0F).U8(3);
        // One array each for VPS (32), SPS (33) and PPS (34), with the top bit set for
        // completeness. Each has a single 24-byte unit of filler, enough for parsing but not for
        // decoding.
        for (std::uint8_t type = 32; type <= 34; ++type)
            hvccBody.U8(0x80 | type).U16(1).U16(24).Append(std::vector<std::uint8_t>(24, type));
        const Bytes hvcc = BoxOf("hvcC", hvccBody);
        // Order matters, as ipma refers to these properties by position from 1: 1 hvcC, 2 tile
        // ispe, 3 colr, 4 grid ispe, 5 irot, 6 pixi, 7 thumbnail hvcC, 8 thumbnail ispe.
        const Bytes ipco = BoxOf("ipco", Concat({hvcc, FullBoxOf("ispe", 0, 0, Bytes().U32(512).U32(512)),
                                                 BoxOf("colr", Bytes().FourCC("prof").Append(std::vector<std::uint8_t>(548, 7))),
                                                 FullBoxOf("ispe", 0, 0, Bytes().U32(4032).U32(3024)), BoxOf("irot", Bytes().U8(3)),
                                                 FullBoxOf("pixi", 0, 0, Bytes().U8(3).U8(8).U8(8).U8(8)), hvcc,
                                                 FullBoxOf("ispe", 0, 0, Bytes().U32(320).U32(240))}));
        Bytes associations;
        // 50 entries, as Exif and XMP have no properties. In each association byte the top bit
        // means essential and the rest is the index: 0x86 is property 6, essential.
        associations.U32(TileCount + 2);
        associations.U16(GridID).U8(3).U8(4).U8(5).U8(0x86);
        for (std::uint16_t tile = 0; tile < TileCount; ++tile)
            associations.U16(GridID + 1 + tile).U8(3).U8(0x81).U8(2).U8(3);
        associations.U16(ThumbnailID).U8(4).U8(0x87).U8(8).U8(3).U8(0x85);
        const Bytes ipma = FullBoxOf("ipma", 0, 0, associations);

        Bytes locations;
        // 0x44 selects 4-byte extent offsets and lengths; 0x00 leaves out base offsets and extent
        // indices.
        locations.U8(0x44).U8(0x00).U16(TileCount + 4);
        // Construction method 1 places the grid's data in idat, at offset 0 with the 8 bytes
        // written below.
        locations.U16(GridID).U16(1).U16(0).U16(1).U32(0).U32(8);
        std::uint32_t offset = 4096;
        // 4194304 / 52 rounds down to 80659. The 51 extents end at 4096 + 51 * 80659 = 4117705,
        // which is still inside the file.
        const std::uint32_t tileSize = static_cast<std::uint32_t>(MediaSize / (TileCount + 4));
        for (std::uint16_t id = GridID + 1; id <= XMPID; ++id, offset += tileSize)
            locations.U16(id).U16(0).U16(0).U16(1).U32(offset).U32(tileSize);
        const Bytes iloc = FullBoxOf("iloc", 1, 0, locations);

        const Bytes hdlr = FullBoxOf("hdlr", 0, 0, Bytes().U32(0).FourCC("pict").U32(0).U32(0).U32(0).String(""));
        const Bytes dinf = BoxOf("dinf", FullBoxOf("dref", 0, 0, Bytes().U32(1).Append(FullBoxOf("url ", 0, 1, Bytes()))));
        const Bytes pitm = FullBoxOf("pitm", 0, 0, Bytes().U16(GridID));
        // Rows and columns are stored minus one: 5 and 7 mean 6 x 8 = 48 tiles. They cover
        // 4096x3072, cropped to 4032x3024.
        const Bytes idat = BoxOf("idat", Bytes().U8(0).U8(0).U8(5).U8(7).U16(4032).U16(3024));
        const Bytes meta = Meta({hdlr, dinf, pitm, iinf, iref, BoxOf("iprp", Concat({ipco, ipma})), idat, iloc});
        return Concat({Ftyp("heic", {"mif1", "heic", "miaf", "MiHB"}), meta,
                       BoxOf("mdat", Bytes().Append(std::vector<std::uint8_t>(MediaSize, 0x26)))});
    }

    const Bytes& File()
    {
        // Built on first use and kept, so both benchmarks parse the same bytes.
        static const Bytes file = PhoneFile();
        return file;
    }

    const std::string& FilePath()
    {
        // Written once per process, with the process ID in the name to keep parallel runs apart.
        // The stream closes when the lambda returns, so the data is flushed before a caller gets
        // the path.
        static const std::string path = [] {
            const std::string p = "/tmp/boxmoor_bench_" + std::to_string(::getpid()) + ".heic";
            std::ofstream out(p, std::ios::binary);
            out.write(reinterpret_cast<const char*>(File().data.data()), static_cast<std::streamsize>(File().Size()));
            return p;
        }();
        return path;
    }

    void ParsePhoneFileFromDisk(benchmark::State& state)
    {
        // Fetched ahead of the loop to keep building and writing the file out of the measured
        // time.
        const std::string& path = FilePath();
        for (auto _ : state)
        {
            ISOBMFF::Parser parser;
            parser.AddOption(ISOBMFF::Parser::Options::SkipMediaData);
            parser.Parse(path);
            benchmark::DoNotOptimize(parser.GetFile());
        }
    }

    void ParsePhoneFileFromMemory(benchmark::State& state)
    {
        const Bytes& file = File();
        for (auto _ : state)
        {
            // A new parser for each iteration, so its setup and destruction are timed too and no
            // result carries over.
            ISOBMFF::Parser parser;
            parser.AddOption(ISOBMFF::Parser::Options::SkipMediaData);
            parser.Parse(file.data.data(), file.Size());
            benchmark::DoNotOptimize(parser.GetFile());
        }
    }
}

BENCHMARK(ParsePhoneFileFromDisk)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParsePhoneFileFromMemory)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If a filter left out the disk benchmark, this call first creates the file and then removes
    // it.
    std::remove(FilePath().c_str());
    return 0;
}
