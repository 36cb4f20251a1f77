// Container reading of a phone photo: open a 4032x3024 grid file (48 tiles of 512x512 sharing
// one hvcC, ispe and colr, grid record in idat, thumbnail and Exif, as phones write it) and
// take its tile streams. The file comes from the test-side writer with one tile coded by x265
// and stored 48 times; the reading cost does not depend on the tiles' content.
//
//   BM_OpenFile          parse and validate
//   BM_ExtractTiles      GetItemHEVCTiles of the grid on an open File (48 reads, 48 streams)
//   BM_OpenAndExtract    both, as one conversion does; in the wide mode also the judgement
//                        and the upright size that a wide conversion asks for first
// Each under the strict rules (/0) and in the wide mode (/1), which reads the grid's own
// record and reference and frames units by the hvcC's length size: the two should cost the
// same for such a file.
// Reported: time per iteration, and bytes_per_second of tile data.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Tessalume/File.hpp"
#include "Tessalume/Options.hpp"
#include "support/HEICWriter.hpp"
#include "support/TestFiles.hpp"

namespace
{
    struct Fixture
    {
        TessalumeTest::TemporaryDirectory directory;
        std::string path;
        std::uint32_t gridID = 0;
        std::int64_t tileBytes = 0;

        Fixture()
        {
            TessalumeTest::PhoneLayoutOptions options;  // 4032x3024, 512x512 tiles
            options.rotation = 3;
            const TessalumeTest::PhoneLayout phone = TessalumeTest::MakePhoneLayout(options);
            path = directory.File("phone-4032x3024.heic");
            phone.writer.Write(path);
            gridID = phone.gridID;
            tileBytes = static_cast<std::int64_t>(phone.tiles[0].ItemData().size() * phone.tileIDs.size());
        }
    };

    const Fixture& PhoneFile()
    {
        static const Fixture fixture;
        return fixture;
    }

    HEIC::FileOptions Mode(const benchmark::State& state)
    {
        HEIC::FileOptions options;
        options.wideMode = state.range(0) != 0;
        return options;
    }

    void BM_OpenFile(benchmark::State& state)
    {
        const Fixture& fixture = PhoneFile();
        const HEIC::FileOptions options = Mode(state);
        for (auto _ : state)
        {
            HEIC::File file{HEIC::Path(fixture.path), options};
            benchmark::DoNotOptimize(file.GetPrimaryItemID());
        }
    }
    BENCHMARK(BM_OpenFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

    void BM_ExtractTiles(benchmark::State& state)
    {
        const Fixture& fixture = PhoneFile();
        const HEIC::File file{HEIC::Path(fixture.path), Mode(state)};
        std::vector<HEIC::Tile> tiles;
        for (auto _ : state)
        {
            file.GetItemHEVCTiles(fixture.gridID, tiles);
            benchmark::DoNotOptimize(tiles.data());
        }
        if (tiles.size() != 48)
            state.SkipWithError("expected 48 tiles");
        state.SetBytesProcessed(state.iterations() * fixture.tileBytes);
    }
    BENCHMARK(BM_ExtractTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

    void BM_OpenAndExtract(benchmark::State& state)
    {
        const Fixture& fixture = PhoneFile();
        const HEIC::FileOptions options = Mode(state);
        std::vector<HEIC::Tile> tiles;
        for (auto _ : state)
        {
            HEIC::File file{HEIC::Path(fixture.path), options};
            const unsigned int primary = file.GetPrimaryItemID();
            if (options.wideMode)
            {
                benchmark::DoNotOptimize(file.GetConversionRefusal(primary).size());
                benchmark::DoNotOptimize(file.GetItemUprightSize(primary).width);
            }
            file.GetItemHEVCTiles(primary, tiles);
            benchmark::DoNotOptimize(tiles.data());
        }
        if (tiles.size() != 48)
            state.SkipWithError("expected 48 tiles");
        state.SetBytesProcessed(state.iterations() * fixture.tileBytes);
    }
    BENCHMARK(BM_OpenAndExtract)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}
