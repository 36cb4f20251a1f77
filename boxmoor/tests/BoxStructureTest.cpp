// Box headers (compact, 64-bit and open-ended sizes, user types), generic boxes and their
// payloads, child lookup and the class of each box.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <typeinfo>

#include <unistd.h>

#include "ByteBuilder.hpp"

using namespace BoxmoorTest;
using namespace ISOBMFF;

namespace
{
    // A version 0 pitm with a 16-bit item ID, so IDs above 65535 would lose their high bits. The
    // whole box takes 8 + 4 + 2 = 14 bytes, a figure that the expected offsets below depend on.
    Bytes Pitm(std::uint32_t id) { return FullBoxOf("pitm", 0, 0, Bytes().U16(id)); }
}

TEST(BoxHeader, OpenEndedBoxReachesToTheEndOfTheFile)
{
    // The mdat has an 8-byte header and 8 bytes of body, hence size 16 and an offset 16 before the
    // end of the file.
    const Bytes file = Concat({Ftyp(), Meta({Pitm(1)}), OpenEndedBoxOf("mdat", Bytes().U32(0xDEADBEEF).U32(7))});
    const auto root = Parse(file);
    const auto mdat = root->GetBox("mdat");
    ASSERT_TRUE(mdat);
    EXPECT_EQ(mdat->GetOffset(), file.Size() - 16);
    EXPECT_EQ(mdat->GetSize(), 16u);
    EXPECT_EQ(root->GetChildBoxes().back(), mdat);
}

TEST(BoxHeader, OpenEndedBoxReachesToTheEndOfItsEnclosingBox)
{
    const Bytes idatBody = Bytes().U32(0x01020304).U16(0x0506);
    // The idat with size field 0 is the last child of meta and must stop where meta stops. If it
    // ran on to the end of the file, it would swallow the free box that follows, and the payload
    // comparison and the lookup of free would fail.
    const Bytes file = Concat({Ftyp(), Meta({Pitm(9), OpenEndedBoxOf("idat", idatBody)}), BoxOf("free", Bytes().U32(0))});
    const auto root = Parse(file);
    const auto idat = MetaChild<Box>(root, "idat");
    ASSERT_TRUE(idat);
    EXPECT_EQ(idat->GetSize(), 8 + idatBody.Size());
    EXPECT_EQ(idat->GetPayload(), idatBody.data);
    EXPECT_EQ(MetaChild<PITM>(root, "pitm")->GetItemID(), 9u);
    EXPECT_TRUE(root->GetBox("free"));
}

TEST(BoxHeader, LargeSizeBoxesAtTopLevelAndInsideMeta)
{
    // Both levels use the 16-byte header. The U32(0) at the start of each body is the version and
    // flags, which LargeBoxOf doesn't add as FullBoxOf does.
    const Bytes meta = LargeBoxOf("meta", Bytes().U32(0).Append(LargeBoxOf("pitm", Bytes().U32(0).U16(42))));
    const Bytes file = Concat({Ftyp(), meta, LargeBoxOf("mdat", Bytes().U64(1))});
    const auto root = Parse(file);
    const auto metaBox = std::dynamic_pointer_cast<META>(root->GetBox("meta"));
    ASSERT_TRUE(metaBox);
    EXPECT_EQ(metaBox->GetSize(), meta.Size());
    const auto pitm = MetaChild<PITM>(root, "pitm");
    ASSERT_TRUE(pitm);
    EXPECT_EQ(pitm->GetItemID(), 42u);
    EXPECT_EQ(pitm->GetSize(), 16u + 6u);
    // The default ftyp is 24 bytes: an 8-byte header, major brand, minor version and two
    // compatible brands. The child starts after that, meta's 16-byte header and its 4 bytes of
    // version and flags, at offset 44.
    EXPECT_EQ(pitm->GetOffset(), Ftyp().Size() + 16 + 4);
    EXPECT_EQ(root->GetBox("mdat")->GetSize(), 24u);
}

TEST(BoxHeader, UserTypeBoxesKeepTheirBodyAfterTheUserType)
{
    // The size of 27 covers the 8-byte header, the 16-byte user type and 3 bytes of body. Only
    // those last three may show up as payload.
    Bytes uuidBox = Bytes().U32(8 + 16 + 3).FourCC("uuid");
    for (int i = 0; i < 16; ++i)
        uuidBox.U8(0xA0 + i);
    uuidBox.U8(1).U8(2).U8(3);
    const auto root = Parse(Concat({Ftyp(), uuidBox}), false);
    const auto box = root->GetBox("uuid");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetPayload(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(BoxHeader, MalformedHeadersAreRejectedWithTheirPlace)
{
    struct Case
    {
        const char* name;
        Bytes file;
        const char* message;
    };
    // Most cases follow the 24-byte ftyp, so their box is at offset 24; a first child of meta is
    // at 24 + 8 + 4 = 36, and one after a 14-byte pitm at 50. In "text", the letters "not " read
    // as a size give 0x6E6F7420, or 1852797984. The child that overruns meta is followed by a
    // 24-byte free box: the expected 14 remaining bytes are counted to the end of meta, where
    // counting to the end of the file would give 38.
    const Case cases[] = {
        {"size below the header", Concat({Ftyp(), Bytes().U32(4).FourCC("free")}),
         "Box 'free' at offset 24 declares size 4, smaller than its 8-byte header"},
        {"64-bit size below the header", Concat({Ftyp(), Bytes().U32(1).FourCC("free").U64(12)}),
         "Box 'free' at offset 24 declares size 12, smaller than its 16-byte header"},
        {"meta past the end of the file", Concat({Ftyp(), Bytes().U32(100).FourCC("meta").U32(0)}),
         "Box 'meta' at offset 24 declares size 100 but only 12 bytes remain"},
        {"ftyp past the end of the file", Bytes().U32(100).FourCC("ftyp").FourCC("heic").U32(0),
         "Box 'ftyp' at offset 0 declares size 100 but only 16 bytes remain"},
        {"first box past the end of the file", Bytes().U32(100).FourCC("free").U32(0),
         "Box 'free' at offset 0 declares size 100 but only 12 bytes remain"},
        {"text", Bytes().FourCC("not a photo"), "Box 'a ph' at offset 0 declares size 1852797984 but only 11 bytes remain"},
        {"fewer bytes than a box", Bytes().U16(0).U8(0), "Truncated box header at offset 0: 3 bytes remain, 8 needed"},
        {"child past the end of meta",
         Concat({Ftyp(), Meta({Bytes().U32(40).FourCC("pitm").U32(0).U16(1)}), BoxOf("free", Bytes().U64(0).U64(0))}),
         "Box 'pitm' at offset 36 declares size 40 but only 14 bytes remain"},
        {"header cut short inside meta", Concat({Ftyp(), Meta({Bytes().U32(16).U8(0x6D)})}),
         "Truncated box header at offset 36: 5 bytes remain, 8 needed"},
        {"64-bit size cut short", Concat({Ftyp(), Bytes().U32(1).FourCC("mdat").U32(0)}),
         "Box 'mdat' at offset 24 is truncated in its 64-bit size"},
        {"user type cut short", Concat({Ftyp(), Bytes().U32(0).FourCC("uuid").U32(0)}),
         "Box 'uuid' at offset 24 is truncated in its header"},
        {"trailing bytes in meta", Concat({Ftyp(), Meta({Pitm(1), Bytes().U16(0)})}),
         "Truncated box header at offset 50: 2 bytes remain, 8 needed"},
        {"unprintable type", Concat({Ftyp(), Bytes().U32(4).U32(0x01027A7A)}),
         "Box '??zz' at offset 24 declares size 4, smaller than its 8-byte header"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The whole message is compared, because offset, declared size and remaining bytes are
        // part of what is promised. ErrorOf catches only std::runtime_error, so another exception
        // type escapes and fails the test.
        EXPECT_EQ(ErrorOf([&] { Parse(c.file); }), c.message);
    }
}

// What phones and tools leave at the end of a file is harmless where nothing is read: stray
// bytes after the last box, and a skipped box (an mdat cut short) that declares more bytes
// than the file holds. Such files parse, and the box ends where the file does.
TEST(BoxHeader, TopLevelOdditiesThatNothingReadsAreAccepted)
{
    struct Case
    {
        const char* name;
        Bytes tail;
        std::size_t topLevelBoxes;  // ftyp, meta and what the tail adds
    };
    // Fewer than 8 bytes can't hold a header, so seven are the most that count as stray. The last
    // case declares 9 bytes but ends right after its header, one byte short, and still counts as a
    // box. The size of 1 << 62 checks that an enormous 64-bit size is cut back as well.
    const Case cases[] = {
        {"one stray byte", Bytes().U8(0x01), 2},
        {"seven stray bytes", Bytes().U32(0).U16(0).U8(0), 2},
        {"mdat declaring more than the file holds", Bytes().U32(100).FourCC("mdat").U32(7), 3},
        {"64-bit mdat declaring more than the file holds", Bytes().U32(1).FourCC("mdat").U64(1ull << 62).U32(7), 3},
        {"mdat cut short, then nothing", Bytes().U32(9).FourCC("mdat"), 3},
    };
    const Bytes head = Concat({Ftyp(), Meta({Pitm(3)})});
    for (const Case& c : cases)
        for (const bool skip : {true, false})
        {
            // Both modes must give the same result, since mdat isn't loaded in either of them.
            SCOPED_TRACE(testing::Message() << c.name << (skip ? " (skipping media)" : ""));
            const Bytes file = Concat({head, c.tail});
            std::shared_ptr<File> root;
            ASSERT_EQ(ErrorOf([&] { root = Parse(file, skip); }), "");
            ASSERT_TRUE(root);
            EXPECT_EQ(root->GetChildBoxes().size(), c.topLevelBoxes);
            EXPECT_EQ(MetaChild<PITM>(root, "pitm")->GetItemID(), 3u);
            // The two cases with stray bytes have no mdat and pass over this block; their box
            // count of 2 has already shown that the bytes made no box.
            if (const auto mdat = root->GetBox("mdat"))
            {
                EXPECT_EQ(mdat->GetOffset(), head.Size());
                // The reported size is what the file holds and not what the header declares: 12
                // for the mdat that claims 100, 20 for the one with the 64-bit size, 8 for the
                // bare header.
                EXPECT_EQ(mdat->GetSize(), c.tail.Size());
                EXPECT_FALSE(mdat->HasPayload());
            }
        }
    // A small box that is kept when media is not skipped keeps what the file holds of it.
    const auto root = Parse(Concat({head, Bytes().U32(64).FourCC("free").U16(0x0102)}), false);
    // The header claims 64 bytes but only 8 + 2 are there, so both the size and the payload are
    // cut to the file.
    EXPECT_EQ(root->GetBox("free")->GetSize(), 10u);
    EXPECT_EQ(root->GetBox("free")->GetPayload(), (std::vector<std::uint8_t>{1, 2}));
}

TEST(BoxHeader, FailuresAreExactlyRuntimeErrorsAndLeaveNoRoot)
{
    // A size of 3 is below the 8-byte header, which is an error at top level too, unlike a size
    // that is too large on a skipped box.
    const Bytes bad = Concat({Ftyp(), Bytes().U32(3).FourCC("free")});
    Parser parser;
    const Bytes good = Concat({Ftyp()});
    // A good parse comes first so that the parser holds a root. Without it, the final check that
    // the root is gone would pass even if a failed parse left the old one in place.
    parser.Parse(good.data.data(), good.Size());
    ASSERT_TRUE(parser.GetFile());
    try
    {
        parser.Parse(bad.data.data(), bad.Size());
        ADD_FAILURE() << "no exception";
    }
    catch (const std::exception& error)
    {
        EXPECT_EQ(typeid(error), typeid(std::runtime_error));
    }
    EXPECT_FALSE(parser.GetFile());
}

TEST(GenericBox, UnknownBoxesStayPlainBoxesWithTheirBody)
{
    const Bytes file = Concat({Ftyp(), Meta({BoxOf("hdlr", Bytes().U32(0).FourCC("pict")), BoxOf("zzzz", Bytes().U8(5)),
                                             BoxOf("idat", Bytes().U8(1).U8(2))}),
                               BoxOf("free", Bytes().U16(0x0102)), BoxOf("mdat", Bytes().U32(1))});
    // The option affects the free box at top level but not the children of meta: hdlr, zzzz and
    // idat keep their bodies in both rounds, while free has a payload only when nothing is
    // skipped.
    for (const bool skip : {true, false})
    {
        SCOPED_TRACE(skip);
        const auto root = Parse(file, skip);
        for (const char* type : {"hdlr", "zzzz", "idat"})
        {
            const auto box = MetaChild<Box>(root, type);
            ASSERT_TRUE(box) << type;
            EXPECT_EQ(ClassOf(box), typeid(Box)) << type;
            EXPECT_TRUE(box->HasPayload()) << type;
        }
        EXPECT_EQ(MetaChild<Box>(root, "idat")->GetPayload(), (std::vector<std::uint8_t>{1, 2}));
        EXPECT_EQ(MetaChild<Box>(root, "zzzz")->GetPayload(), (std::vector<std::uint8_t>{5}));

        const auto freeBox = root->GetBox("free");
        EXPECT_EQ(ClassOf(freeBox), typeid(Box));
        EXPECT_EQ(freeBox->HasPayload(), !skip);
        EXPECT_EQ(freeBox->GetPayload(), (skip ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>{1, 2}));
        // mdat is never loaded.
        EXPECT_FALSE(root->GetBox("mdat")->HasPayload());
        // Asking a skipped box for its payload is allowed and gives an empty vector, so HasPayload
        // is needed to tell a skipped body from one that was empty.
        EXPECT_TRUE(root->GetBox("mdat")->GetPayload().empty());
    }
}

TEST(GenericBox, LargeUninterpretedBoxesAreSkippedEvenWithoutTheOption)
{
    // The limit is inclusive: a body of exactly this size is kept, one byte more is dropped. The
    // skipped box still reports its full size, limit + 1 of body plus 8 of header.
    const std::size_t limit = static_cast<std::size_t>(Limits::MaxRetainedPayloadSize);
    const Bytes atLimit = BoxOf("free", Bytes().Append(std::vector<std::uint8_t>(limit, 0x11)));
    // "skip" is the four-character type of this box and has nothing to do with the parser option,
    // which is off here.
    const Bytes overLimit = BoxOf("skip", Bytes().Append(std::vector<std::uint8_t>(limit + 1, 0x22)));
    const auto root = Parse(Concat({Ftyp(), atLimit, overLimit}), false);
    EXPECT_EQ(root->GetBox("free")->GetPayload().size(), limit);
    EXPECT_FALSE(root->GetBox("skip")->HasPayload());
    EXPECT_EQ(root->GetBox("skip")->GetSize(), limit + 9);
}

TEST(GenericBox, FullBoxPayloadStartsAfterVersionAndFlags)
{
    const auto root = Parse(Concat({Ftyp(), Meta({FullBoxOf("pitm", 0, 0x000102, Bytes().U16(0x0304))})}));
    const auto pitm = MetaChild<PITM>(root, "pitm");
    ASSERT_TRUE(pitm);
    EXPECT_EQ(pitm->GetFlags(), 0x102u);
    // The version and the three flag bytes are taken off before the payload begins, so just the
    // two bytes of the item ID remain.
    EXPECT_EQ(pitm->GetPayload(), (std::vector<std::uint8_t>{3, 4}));
    const auto meta = std::dynamic_pointer_cast<META>(root->GetBox("meta"));
    // The payload of meta is kept although its children were parsed from it: it is the complete
    // pitm box, 8 + 4 + 2 = 14 bytes, again without meta's own version and flags.
    EXPECT_EQ(meta->GetPayload().size(), 14u);
}

TEST(Container, GetBoxGivesTheFirstChildOfThatTypeAndChildrenKeepFileOrder)
{
    // ftyp, free and pitm each appear twice with different content, so picking the later one of a
    // pair would be noticed.
    const auto root = Parse(Concat({Ftyp("heic"), BoxOf("free", Bytes()), Ftyp("mif1"),
                                    Meta({Pitm(5), Pitm(6)}), BoxOf("free", Bytes().U8(1))}));
    const auto children = root->GetChildBoxes();
    ASSERT_EQ(children.size(), 5u);
    const char* order[] = {"ftyp", "free", "ftyp", "meta", "free"};
    for (std::size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i]->GetName(), order[i]);
    // Compares pointers: the lookup must return the same object that the child list holds, not an
    // equal copy.
    EXPECT_EQ(root->GetBox("ftyp"), children[0]);
    EXPECT_EQ(std::dynamic_pointer_cast<FTYP>(root->GetBox("ftyp"))->GetMajorBrand(), "heic");
    EXPECT_EQ(root->GetBox("free"), children[1]);
    EXPECT_EQ(MetaChild<PITM>(root, "pitm")->GetItemID(), 5u);
    EXPECT_FALSE(root->GetBox("moov"));
    // Three letters of an existing type must not match; the lookup takes whole names.
    EXPECT_FALSE(root->GetBox("fre"));
}

TEST(Container, EachBoxHasItsOwnClass)
{
    // Every property body is long enough for its class to be read, because one that is cut short
    // could fall back to a generic box and hide a wrong mapping. The 23 zero bytes of hvcC are the
    // fixed part of the record, with a count of zero arrays.
    const Bytes ipco = BoxOf("ipco", Concat({BoxOf("hvcC", Bytes().Append(std::vector<std::uint8_t>(23, 0))),
                                           FullBoxOf("ispe", 0, 0, Bytes().U32(1).U32(1)), BoxOf("irot", Bytes().U8(1)),
                                           BoxOf("colr", Bytes().FourCC("prof").U8(9)), BoxOf("pixi", Bytes().U8(0))}));
    // Each version 0 reference is a 16-bit source ID, a 16-bit count and that many 16-bit target
    // IDs, so the dimg leads from item 1 to item 2.
    const Bytes iref = FullBoxOf("iref", 0, 0, Concat({BoxOf("dimg", Bytes().U16(1).U16(1).U16(2)),
                                                     BoxOf("thmb", Bytes().U16(3).U16(1).U16(1)),
                                                     BoxOf("cdsc", Bytes().U16(4).U16(1).U16(1))}));
    const Bytes file = Concat({Ftyp(), Meta({BoxOf("hdlr", Bytes().U64(0)), FullBoxOf("pitm", 0, 0, Bytes().U16(1)),
                                             FullBoxOf("iinf", 0, 0, Bytes().U16(0)), FullBoxOf("iloc", 0, 0, Bytes().U16(0).U16(0)),
                                             iref, BoxOf("iprp", Concat({ipco, FullBoxOf("ipma", 0, 0, Bytes().U32(0))})),
                                             BoxOf("idat", Bytes())}),
                               BoxOf("mdat", Bytes())});
    const auto root = Parse(file);
    const auto meta = root->GetBox("meta");
    EXPECT_EQ(ClassOf(root->GetBox("ftyp")), typeid(FTYP));
    EXPECT_EQ(ClassOf(meta), typeid(META));
    EXPECT_EQ(ClassOf(root->GetBox("mdat")), typeid(Box));
    const auto metaContainer = std::dynamic_pointer_cast<META>(meta);
    // Pointers are stored because std::type_info can't be copied. The classes are compared
    // exactly, so iprp has to be ContainerBox itself and not something derived from it.
    const std::pair<const char*, const std::type_info*> metaChildren[] = {
        {"hdlr", &typeid(Box)}, {"pitm", &typeid(PITM)}, {"iinf", &typeid(IINF)}, {"iloc", &typeid(ILOC)},
        {"iref", &typeid(IREF)}, {"iprp", &typeid(ContainerBox)}, {"idat", &typeid(Box)}};
    for (const auto& child : metaChildren)
    {
        const auto box = metaContainer->GetBox(child.first);
        ASSERT_TRUE(box) << child.first;
        EXPECT_EQ(ClassOf(box), *child.second) << child.first;
    }
    const auto irefBox = std::dynamic_pointer_cast<IREF>(metaContainer->GetBox("iref"));
    const auto references = irefBox->GetChildBoxes();
    ASSERT_EQ(references.size(), 3u);
    EXPECT_EQ(ClassOf(references[0]), typeid(SingleItemTypeReferenceBox));
    EXPECT_EQ(ClassOf(references[1]), typeid(THMB));
    // THMB has a class of its own but must remain a SingleItemTypeReferenceBox, so that code
    // walking the references through the base class also finds thumbnails.
    EXPECT_TRUE(std::dynamic_pointer_cast<SingleItemTypeReferenceBox>(references[1]));
    EXPECT_EQ(ClassOf(references[2]), typeid(SingleItemTypeReferenceBox));

    const auto iprp = std::dynamic_pointer_cast<ContainerBox>(metaContainer->GetBox("iprp"));
    EXPECT_EQ(ClassOf(iprp->GetBox("ipco")), typeid(IPCO));
    EXPECT_EQ(ClassOf(iprp->GetBox("ipma")), typeid(IPMA));
    const auto properties = std::dynamic_pointer_cast<IPCO>(iprp->GetBox("ipco"))->GetChildBoxes();
    // Same order as the boxes in ipco above; the index links the two. The last entry expects the
    // pixi box to stay a generic Box.
    const std::type_info* propertyClasses[] = {&typeid(HVCC), &typeid(ISPE), &typeid(IROT), &typeid(COLR), &typeid(Box)};
    ASSERT_EQ(properties.size(), 5u);
    for (std::size_t i = 0; i < properties.size(); ++i)
        EXPECT_EQ(ClassOf(properties[i]), *propertyClasses[i]) << i;
}

TEST(ParserFile, ParsesAFileOnDiskAndReportsUnreadablePaths)
{
    const std::string path = ::testing::TempDir() + "boxmoor_parser_file.heic";
    const Bytes file = Concat({Ftyp(), Meta({Pitm(3)}), BoxOf("mdat", Bytes().U64(0))});
    {
        // The inner scope closes the stream, which writes out its buffer before the parser opens
        // the same path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data.data()), static_cast<std::streamsize>(file.Size()));
    }
    Parser parser;
    parser.AddOption(Parser::Options::SkipMediaData);
    EXPECT_TRUE(parser.HasOption(Parser::Options::SkipMediaData));
    parser.Parse(path);
    ASSERT_TRUE(parser.GetFile());
    EXPECT_EQ(MetaChild<PITM>(parser.GetFile(), "pitm")->GetItemID(), 3u);
    // Removed here on purpose: the next parse uses the same path as a missing file, and must both
    // throw and clear the root left by the successful one.
    std::remove(path.c_str());

    EXPECT_THROW(parser.Parse(path), std::runtime_error);
    EXPECT_FALSE(parser.GetFile());
    // A directory needs its own check, since on some platforms opening one as a file stream
    // succeeds and only reading from it fails.
    EXPECT_THROW(parser.Parse(::testing::TempDir()), std::runtime_error);
    EXPECT_THROW(parser.Parse(""), std::runtime_error);
}

TEST(ParserFile, EmptyInputGivesAnEmptyRoot)
{
    Parser parser;
    // A null pointer with length 0 is valid input: the root exists but has no children. That
    // differs from a failed parse, after which GetFile gives null.
    parser.Parse(nullptr, 0);
    ASSERT_TRUE(parser.GetFile());
    EXPECT_TRUE(parser.GetFile()->GetChildBoxes().empty());
}

TEST(ParserFile, MediaDataIsSkippedNotRead)
{
    // A 6 GB mdat in a sparse file: the parse must seek past it, whatever the options.
    const std::string path = ::testing::TempDir() + "boxmoor_sparse_mdat.heic";
    // Six GiB doesn't fit in a 32-bit size field, so the header uses the 64-bit form. The size
    // written there is the media plus the 16 bytes of the header itself.
    const std::uint64_t mediaSize = 6ull * 1024 * 1024 * 1024;
    const Bytes head = Concat({Ftyp(), Meta({Pitm(4)}), Bytes().U32(1).FourCC("mdat").U64(16 + mediaSize)});
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data.data()), static_cast<std::streamsize>(head.Size()));
    }
    // Extends the file without writing data. The head already includes the mdat header, so adding
    // mediaSize makes the file end exactly where the box does. If the file system refuses, the
    // file is removed before the test is skipped.
    if (::truncate(path.c_str(), static_cast<off_t>(head.Size() + mediaSize)) != 0)
    {
        std::remove(path.c_str());
        GTEST_SKIP() << "no sparse files here";
    }
    for (const bool skip : {true, false})
    {
        Parser parser;
        if (skip)
            parser.AddOption(Parser::Options::SkipMediaData);
        parser.Parse(path);
        const auto mdat = parser.GetFile()->GetBox("mdat");
        ASSERT_TRUE(mdat);
        // The full size must come back unclipped, which also shows that offsets beyond 4 GiB
        // survive the parse.
        EXPECT_EQ(mdat->GetSize(), 16 + mediaSize);
        EXPECT_FALSE(mdat->HasPayload());
        EXPECT_EQ(MetaChild<PITM>(parser.GetFile(), "pitm")->GetItemID(), 4u);
    }
    std::remove(path.c_str());
}
