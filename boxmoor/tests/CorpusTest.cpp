// Every real file of the shared corpus parses, with the boxes a HEIC reader needs in place.
#include <gtest/gtest.h>

#include <dirent.h>

#include <ISOBMFF/ISOBMFF.hpp>

#include <string>
#include <vector>

using namespace ISOBMFF;

namespace
{
    std::vector<std::string> CorpusFiles()
    {
        std::vector<std::string> files;
        DIR* directory = opendir(TESSALUME_CORPUS_DIR);
        if (!directory)
            return files;
        while (const dirent* entry = readdir(directory))
        {
            const std::string name = entry->d_name;
            if (name.size() > 5 && (name.compare(name.size() - 5, 5, ".heic") == 0 ||
                                    name.compare(name.size() - 5, 5, ".heif") == 0))
                files.push_back(std::string(TESSALUME_CORPUS_DIR) + "/" + name);
        }
        closedir(directory);
        return files;
    }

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
            EXPECT_EQ(typeid(*iprp), typeid(ContainerBox));
            const auto properties = std::dynamic_pointer_cast<ContainerBox>(iprp);
            EXPECT_TRUE(std::dynamic_pointer_cast<IPCO>(properties->GetBox("ipco")));
            EXPECT_TRUE(std::dynamic_pointer_cast<IPMA>(properties->GetBox("ipma")));
            const auto mdat = file->GetBox("mdat");
            ASSERT_TRUE(mdat);
            EXPECT_FALSE(mdat->HasPayload());
            EXPECT_TRUE(mdat->GetPayload().empty());
        }
    }
}
