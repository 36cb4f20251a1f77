#include "Tessalume/File.hpp"

#include <initializer_list>
#include <stdexcept>

#include "container/FileState.hpp"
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
                throw std::runtime_error("File is not HEVC encoded");
        }

        // Opens the file and parses its boxes through the same open file.
        std::shared_ptr<ISOBMFF::File> ParseFile(const std::string& path,
                                                 std::shared_ptr<const ISOBMFF::FileSource>& source)
        {
            // Whatever goes wrong in opening or inside the parser, the message says only that
            // the file is not readable as HEIC; the parser's reason or the system's error is
            // kept as its cause.
            try
            {
                source = std::make_shared<const ISOBMFF::FileSource>(path);
                ISOBMFF::Parser parser;
                parser.AddOption(ISOBMFF::Parser::Options::SkipMediaData);
                parser.Parse(*source);
                return parser.GetFile();
            }
            catch (...)
            {
                Failure::RethrowAs("File is not a valid HEIC file");
            }
        }
    }

    File::IMPL::IMPL(const Path& input, const FileOptions& fileOptions) : path(input.GetString()), options(fileOptions)
    {
        root = ParseFile(path, source);
        fileSize = source->GetSize();
        if (!root)
            throw std::runtime_error("File is not a valid HEIC file");

        ftyp = Container::FindBox<ISOBMFF::FTYP>(*root, "ftyp");
        meta = Container::FindBox<ISOBMFF::META>(*root, "meta");
        if (!ftyp)
            throw std::runtime_error("FTYP box is missing");
        if (!meta)
            throw std::runtime_error("META box is missing");
        CheckBrands(*ftyp, options.wideMode);

        iinf = Container::FindBox<ISOBMFF::IINF>(*meta, "iinf");
        iloc = Container::FindBox<ISOBMFF::ILOC>(*meta, "iloc");
        iprp = Container::FindBox<ISOBMFF::ContainerBox>(*meta, "iprp");
        iref = Container::FindBox<ISOBMFF::IREF>(*meta, "iref");
        idat = meta->GetBox("idat");
        pitm = Container::FindBox<ISOBMFF::PITM>(*meta, "pitm");
        if (!iinf)
            throw std::runtime_error("META.IINF box is missing");
        if (!iloc)
            throw std::runtime_error("META.ILOC box is missing");
        if (!iprp)
            throw std::runtime_error("META.IPRP box is missing");
        // Files without references (a lone image) need no iref; the strict rules want one.
        if (!iref && !options.wideMode)
            throw std::runtime_error("META.IREF box is missing");
        if (!pitm)
            throw std::runtime_error("META.PITM box is missing");

        ipco = Container::FindBox<ISOBMFF::IPCO>(*iprp, "ipco");
        ipma = Container::FindBox<ISOBMFF::IPMA>(*iprp, "ipma");
        if (!ipco)
            throw std::runtime_error("META.IPRP.IPCO box is missing");
        if (!ipma)
            throw std::runtime_error("META.IPRP.IPMA box is missing");
    }

    File::IMPL::IMPL(const IMPL& other)
        : path(other.path), options(other.options), root(other.root), ftyp(other.ftyp), meta(other.meta), iinf(other.iinf), iloc(other.iloc),
          iprp(other.iprp), iref(other.iref), idat(other.idat), pitm(other.pitm), ipco(other.ipco), ipma(other.ipma)
    {
        try
        {
            source = std::make_shared<const ISOBMFF::FileSource>(path);
        }
        catch (const std::runtime_error&)
        {
            Failure::RethrowAs("Cannot open file for reading");
        }
        fileSize = source->GetSize();
    }

    File::File(const Path& path) : Object(path) {}

    File::File(const Path& path, const FileOptions& options) : Object(path, options) {}

    const FileOptions& File::GetOptions() const { return impl->options; }

    std::string File::GetPath() const { return impl->path; }

    std::shared_ptr<ISOBMFF::File> File::GetISOFile() const { return impl->root; }
}

TESSALUME_DEFINE_HANDLE(File)
