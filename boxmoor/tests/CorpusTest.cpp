// Every real file of the shared corpus parses, with the boxes a HEIC reader needs in place.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <typeinfo>

#include "ByteBuilder.hpp"

#include <string>
#include <vector>

using namespace ISOBMFF;
using BoxmoorTest::ClassOf;

namespace
{
    // Gives an empty list when the directory can't be opened, which lets the caller skip its test
    // where no corpus is installed. The order is whatever readdir delivers, so no test may depend
    // on it.
    std::vector<std::string> CorpusFiles()
    {
        std::vector<std::string> files;
        DIR* directory = opendir(TESSALUME_CORPUS_DIR);
        if (!directory)
            return files;
        while (const dirent* entry = readdir(directory))
        {
            const std::string name = entry->d_name;
            // The length check comes first because size() - 5 would wrap around for shorter names.
            // It also leaves out a file called just ".heic". The comparison is case-sensitive, so
            // names ending in ".HEIC" are passed over.
            if (name.size() > 5 && (name.compare(name.size() - 5, 5, ".heic") == 0 ||
                                    name.compare(name.size() - 5, 5, ".heif") == 0))
                files.push_back(std::string(TESSALUME_CORPUS_DIR) + "/" + name);
        }
        closedir(directory);
        return files;
    }

    // The parser is gone when this returns; the shared pointer alone keeps the box tree alive.
    // Errors pass through as exceptions for the caller to judge.
    std::shared_ptr<File> ParseFile(const std::string& path, bool skipMediaData)
    {
        Parser parser;
        if (skipMediaData)
            parser.AddOption(Parser::Options::SkipMediaData);
        parser.Parse(path);
        return parser.GetFile();
    }
}

TEST(Corpus, EveryFileParsesWithItsItemBoxes)
{
    const std::vector<std::string> files = CorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << TESSALUME_CORPUS_DIR;
    for (const std::string& path : files)
    {
        SCOPED_TRACE(path);
        // The item boxes have to be there with and without the option, which may only decide
        // whether uninterpreted bodies are kept.
        for (const bool skip : {true, false})
        {
            std::shared_ptr<File> file;
            ASSERT_NO_THROW(file = ParseFile(path, skip));
            ASSERT_TRUE(file);
            EXPECT_TRUE(std::dynamic_pointer_cast<FTYP>(file->GetBox("ftyp")));
            const auto meta = std::dynamic_pointer_cast<META>(file->GetBox("meta"));
            ASSERT_TRUE(meta);
            EXPECT_TRUE(std::dynamic_pointer_cast<IINF>(meta->GetBox("iinf")));
            EXPECT_TRUE(std::dynamic_pointer_cast<ILOC>(meta->GetBox("iloc")));
            EXPECT_TRUE(std::dynamic_pointer_cast<PITM>(meta->GetBox("pitm")));
            const auto iprp = meta->GetBox("iprp");
            ASSERT_TRUE(iprp);
            EXPECT_EQ(ClassOf(iprp), typeid(ContainerBox));
            const auto properties = std::dynamic_pointer_cast<ContainerBox>(iprp);
            EXPECT_TRUE(std::dynamic_pointer_cast<IPCO>(properties->GetBox("ipco")));
            EXPECT_TRUE(std::dynamic_pointer_cast<IPMA>(properties->GetBox("ipma")));
            const auto mdat = file->GetBox("mdat");
            ASSERT_TRUE(mdat);
            // Holds in both rounds: media data isn't loaded even when skipping is off.
            EXPECT_FALSE(mdat->HasPayload());
            EXPECT_TRUE(mdat->GetPayload().empty());
        }
    }
}

TEST(Corpus, EveryTruncationOfARealFileParsesOrThrows)
{
    const std::string path = std::string(TESSALUME_CORPUS_DIR) + "/L_8__128x128.heif";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        GTEST_SKIP() << "no corpus file " << path;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 0u);
    // Tries each proper prefix, from 0 bytes to one less than the whole file. Every round parses
    // from the start, so the work grows with the square of the file size and the file should stay
    // small.
    for (std::size_t size = 0; size < bytes.size(); ++size)
    {
        // A copy of exactly the prefix length, so the bytes after the cut are not in the buffer
        // and a read past its end can be caught by a memory checker.
        const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        Parser parser;
        parser.AddOption(Parser::Options::SkipMediaData);
        try
        {
            parser.Parse(prefix.data(), prefix.size());
        }
        catch (const std::runtime_error& error)
        {
            // Both outcomes are allowed, as a cut inside mdat still parses while one inside meta
            // may not. A failure has to be std::runtime_error itself; any exception outside that
            // family escapes the catch and fails the test.
            EXPECT_EQ(typeid(error), typeid(std::runtime_error));
        }
    }
}

TEST(Corpus, KnownFilesHoldWhatTheirMakersWrote)
{
    const std::string path = std::string(TESSALUME_CORPUS_DIR) + "/bird_burst.heic";
    if (!std::ifstream(path))
        GTEST_SKIP() << "no corpus file " << path;
    const auto file = ParseFile(path, true);
    const auto ftyp = std::dynamic_pointer_cast<FTYP>(file->GetBox("ftyp"));
    EXPECT_EQ(ftyp->GetMajorBrand(), "msf1");
    EXPECT_EQ(ftyp->GetCompatibleBrands(), (std::vector<std::string>{"msf1", "hevc", "heic", "mif1", "iso8"}));
    const auto meta = std::dynamic_pointer_cast<META>(file->GetBox("meta"));
    EXPECT_EQ(std::dynamic_pointer_cast<PITM>(meta->GetBox("pitm"))->GetItemID(), 1366u);
    const auto iinf = std::dynamic_pointer_cast<IINF>(meta->GetBox("iinf"));
    ASSERT_EQ(iinf->GetEntries().size(), 4u);
    EXPECT_EQ(iinf->GetItemInfo(1366)->GetItemType(), "hvc1");
    EXPECT_EQ(iinf->GetItemInfo(1366)->GetItemName(), "HEVC Image");
    // The image sequence's moov is read with its two tracks: 90 frames and their thumbnails.
    const auto moov = std::dynamic_pointer_cast<MOOV>(file->GetBox("moov"));
    ASSERT_TRUE(moov);
    EXPECT_EQ(moov->GetReadFailure(), "");
    std::vector<std::uint32_t> sampleCounts;
    // Walks down trak > mdia > minf > stbl, replacing level by the named child at each step. A
    // child of moov that is no container, or a missing step, turns level into null; the remaining
    // steps are then passed over and no count is added.
    for (const auto& trak : moov->GetChildBoxes())
    {
        std::shared_ptr<Container> level = std::dynamic_pointer_cast<ContainerBox>(trak);
        for (const char* name : {"mdia", "minf", "stbl"})
            if (level)
                level = std::dynamic_pointer_cast<ContainerBox>(level->GetBox(name));
        if (const auto sizes = level ? std::dynamic_pointer_cast<SampleSizes>(level->GetBox("stsz")) : nullptr)
            sampleCounts.push_back(sizes->GetSampleCount());
    }
    // Checks the number of tracks as well as their counts, in file order: exactly two sample
    // tables with 90 samples each.
    EXPECT_EQ(sampleCounts, (std::vector<std::uint32_t>{90, 90}));
    const auto iprp = std::dynamic_pointer_cast<ContainerBox>(meta->GetBox("iprp"));
    const auto ipco = std::dynamic_pointer_cast<IPCO>(iprp->GetBox("ipco"));
    const auto ipma = std::dynamic_pointer_cast<IPMA>(iprp->GetBox("ipma"));
    // ipma says which properties belong to item 1366, and ipco turns that entry into the property
    // boxes themselves.
    const auto properties = ipco->GetProperties(ipma->GetEntry(1366));
    std::shared_ptr<ISPE> ispe;
    // Keeps the first ISPE among the properties; once it is set, later ones are ignored.
    for (const auto& property : properties)
        if (!ispe)
            ispe = std::dynamic_pointer_cast<ISPE>(property);
    ASSERT_TRUE(ispe);
    EXPECT_EQ(ispe->GetDisplayWidth(), 1280u);
    EXPECT_EQ(ispe->GetDisplayHeight(), 720u);
}
