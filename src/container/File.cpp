#include "Tessalume/File.hpp"

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <system_error>

#include "container/BufferSource.hpp"
#include "container/FileState.hpp"
#include "container/ItemModel.hpp"
#include "foundation/Failure.hpp"
#include "foundation/PIMPL.hpp"

namespace HEIC
{
    namespace
    {
        bool HasBrand(const ISOBMFF::FTYP& ftyp, const std::initializer_list<const char*>& brands)
        {
            for (const char* brand : brands)
            {
                if (ftyp.GetMajorBrand() == brand)
                    return true;
                for (const std::string& compatible : ftyp.GetCompatibleBrands())
                    if (compatible == brand)
                        return true;
            }
            return false;
        }

        // The strict rules take phones' brand only. The wide mode takes any brands: HEVC images
        // come under heic, heix, heim, heis, hevc, mif1 and msf1, and whether the image to
        // convert is HEVC-coded is its item's matter (GetConversionRefusal names the codec of
        // one that is not), so that an AVIF file, say, can still be described.
        void CheckBrands(const ISOBMFF::FTYP& ftyp, bool wideMode)
        {
            if (!wideMode && !HasBrand(ftyp, {"heic"}))
                throw Error(ErrorCode::Unsupported, "File is not HEVC encoded");
        }

        bool BeginsWithFileType(const ISOBMFF::ByteSource& source)
        {
            std::uint8_t head[8];
            if (source.GetSize() < sizeof head)
                return false;
            try
            {
                source.ReadAt(0, head, sizeof head);
            }
            catch (const std::runtime_error&)
            {
                return false;
            }
            return std::memcmp(head + 4, "ftyp", 4) == 0;
        }

        // What a failure to open or parse the file means: the system's reason where opening or
        // reading failed; else the parser's, which makes a file that begins with its file type
        // box a damaged HEIF file, and any other no HEIF file at all.
        ErrorCode ParseFailureCode(const std::exception& cause, const ISOBMFF::ByteSource* source)
        {
            if (source == nullptr || dynamic_cast<const std::system_error*>(&cause) != nullptr)
                return Failure::ReadingCode(cause);
            return BeginsWithFileType(*source) ? ErrorCode::CorruptData : ErrorCode::NotHEIF;
        }

        // Opens the file (or the bytes) and parses its boxes through the same source.
        template <typename Open>
        std::shared_ptr<ISOBMFF::File> ParseFile(const Open& open, std::shared_ptr<const ISOBMFF::ByteSource>& source)
        {
            // Whatever goes wrong in opening or inside the parser, the message says only that
            // the file is not readable as HEIC; the parser's reason or the system's error is
            // kept as its cause.
            try
            {
                source = open();
                ISOBMFF::Parser parser;
                parser.AddOption(ISOBMFF::Parser::Options::SkipMediaData);
                parser.Parse(*source);
                return parser.GetFile();
            }
            catch (const std::exception& cause)
            {
                Failure::RethrowAs(ParseFailureCode(cause, source.get()), "File is not a valid HEIC file");
            }
        }
    }

    File::IMPL::IMPL(const Path& input, const FileOptions& fileOptions)
        : IMPL(
              input.GetString(), [&input]() -> std::shared_ptr<const ISOBMFF::ByteSource> {
                  return std::make_shared<const ISOBMFF::FileSource>(input.GetString());
              },
              fileOptions)
    {
    }

    File::IMPL::IMPL(std::vector<std::uint8_t> bytes, const FileOptions& fileOptions)
        : IMPL(
              std::string(), [&bytes]() -> std::shared_ptr<const ISOBMFF::ByteSource> {
                  return std::make_shared<const BufferSource>(std::move(bytes));
              },
              fileOptions)
    {
        fromMemory = true;
    }

    File::IMPL::IMPL(std::string input, const SourceOpener& open, const FileOptions& fileOptions)
        : path(std::move(input)), options(fileOptions)
    {
        root = ParseFile(open, source);
        fileSize = source->GetSize();
        if (!root)
            throw Error(ErrorCode::NotHEIF, "File is not a valid HEIC file");

        ftyp = Container::FindBox<ISOBMFF::FTYP>(*root, "ftyp");
        meta = Container::FindBox<ISOBMFF::META>(*root, "meta");
        if (!ftyp)
            throw Error(ErrorCode::NotHEIF, "FTYP box is missing");
        if (!meta && options.wideMode && root->GetBox("moov"))
        {
            // An image sequence without still images: its pictures are its tracks'.
            CheckBrands(*ftyp, options.wideMode);
            MakeEmptyItemBoxes();
            return;
        }
        if (!meta)
            throw Error(ErrorCode::NotHEIF, "META box is missing");
        CheckBrands(*ftyp, options.wideMode);

        iinf = Container::FindBox<ISOBMFF::IINF>(*meta, "iinf");
        iloc = Container::FindBox<ISOBMFF::ILOC>(*meta, "iloc");
        iprp = Container::FindBox<ISOBMFF::ContainerBox>(*meta, "iprp");
        iref = Container::FindBox<ISOBMFF::IREF>(*meta, "iref");
        idat = meta->GetBox("idat");
        pitm = Container::FindBox<ISOBMFF::PITM>(*meta, "pitm");
        if (!iinf)
            throw Error(ErrorCode::CorruptData, "META.IINF box is missing");
        if (!iloc)
            throw Error(ErrorCode::CorruptData, "META.ILOC box is missing");
        if (!iprp)
            throw Error(ErrorCode::CorruptData, "META.IPRP box is missing");
        // Files without references (a lone image) need no iref; the strict rules want one.
        if (!iref && !options.wideMode)
            throw Error(ErrorCode::CorruptData, "META.IREF box is missing");
        if (!pitm)
            throw Error(ErrorCode::CorruptData, "META.PITM box is missing");

        ipco = Container::FindBox<ISOBMFF::IPCO>(*iprp, "ipco");
        ipma = Container::FindBox<ISOBMFF::IPMA>(*iprp, "ipma");
        if (!ipco)
            throw Error(ErrorCode::CorruptData, "META.IPRP.IPCO box is missing");
        if (!ipma)
            throw Error(ErrorCode::CorruptData, "META.IPRP.IPMA box is missing");
        items = std::make_shared<Container::ResolvedItems>();
    }

    void File::IMPL::MakeEmptyItemBoxes()
    {
        meta = std::make_shared<ISOBMFF::META>();
        iinf = std::make_shared<ISOBMFF::IINF>();
        iloc = std::make_shared<ISOBMFF::ILOC>();
        iprp = std::make_shared<ISOBMFF::ContainerBox>();
        pitm = std::make_shared<ISOBMFF::PITM>();  // item 0: no primary image
        ipco = std::make_shared<ISOBMFF::IPCO>();
        ipma = std::make_shared<ISOBMFF::IPMA>();
        items = std::make_shared<Container::ResolvedItems>();
    }

    File::IMPL::IMPL(const IMPL& other)
        : path(other.path), options(other.options), root(other.root), ftyp(other.ftyp), meta(other.meta), iinf(other.iinf), iloc(other.iloc),
          iprp(other.iprp), iref(other.iref), idat(other.idat), pitm(other.pitm), ipco(other.ipco), ipma(other.ipma),
          items(other.items)
    {
        if (other.fromMemory)
        {
            source = other.source;
            fromMemory = true;
            fileSize = other.fileSize;
            return;
        }
        try
        {
            source = std::make_shared<const ISOBMFF::FileSource>(path);
        }
        catch (const std::runtime_error& cause)
        {
            Failure::RethrowAs(Failure::ReadingCode(cause), "Cannot open file for reading");
        }
        fileSize = source->GetSize();
    }

    File::File(const Path& path) : Object(path) {}

    File::File(const Path& path, const FileOptions& options) : Object(path, options) {}

    File::File(std::vector<std::uint8_t> bytes, const FileOptions& options) : Object(std::move(bytes), options) {}

    const FileOptions& File::GetOptions() const { return impl->options; }

    std::string File::GetPath() const { return impl->path; }

    std::shared_ptr<ISOBMFF::File> File::GetISOFile() const { return impl->root; }
}

TESSALUME_DEFINE_HANDLE(File)
