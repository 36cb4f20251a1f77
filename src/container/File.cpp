#include "Tessalume/File.hpp"

#include <stdexcept>

#include "container/FileState.hpp"
#include "foundation/PIMPL.hpp"

namespace HEIC
{
    namespace
    {
        bool IsHEICBrand(const ISOBMFF::FTYP& ftyp)
        {
            if (ftyp.GetMajorBrand() == "heic")
                return true;
            for (const std::string& brand : ftyp.GetCompatibleBrands())
                if (brand == "heic")
                    return true;
            return false;
        }

        std::shared_ptr<ISOBMFF::File> ParseFile(const std::string& path)
        {
            // Whatever goes wrong inside the parser, the caller learns only that the file is
            // not readable as HEIC.
            try
            {
                ISOBMFF::Parser parser;
                parser.AddOption(ISOBMFF::Parser::Options::SkipMediaData);
                parser.Parse(path);
                return parser.GetFile();
            }
            catch (...)
            {
                throw std::runtime_error("File is not a valid HEIC file");
            }
        }
    }

    File::IMPL::IMPL(const Path& source) : path(source.GetString())
    {
        root = ParseFile(path);
        if (!root)
            throw std::runtime_error("File is not a valid HEIC file");

        ftyp = Container::FindBox<ISOBMFF::FTYP>(*root, "ftyp");
        meta = Container::FindBox<ISOBMFF::META>(*root, "meta");
        if (!ftyp)
            throw std::runtime_error("FTYP box is missing");
        if (!meta)
            throw std::runtime_error("META box is missing");
        if (!IsHEICBrand(*ftyp))
            throw std::runtime_error("File is not HEVC encoded");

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
        if (!iref)
            throw std::runtime_error("META.IREF box is missing");
        if (!pitm)
            throw std::runtime_error("META.PITM box is missing");

        ipco = Container::FindBox<ISOBMFF::IPCO>(*iprp, "ipco");
        ipma = Container::FindBox<ISOBMFF::IPMA>(*iprp, "ipma");
        if (!ipco)
            throw std::runtime_error("META.IPRP.IPCO box is missing");
        if (!ipma)
            throw std::runtime_error("META.IPRP.IPMA box is missing");

        OpenStream();
    }

    File::IMPL::IMPL(const IMPL& other)
        : path(other.path), root(other.root), ftyp(other.ftyp), meta(other.meta), iinf(other.iinf), iloc(other.iloc),
          iprp(other.iprp), iref(other.iref), idat(other.idat), pitm(other.pitm), ipco(other.ipco), ipma(other.ipma)
    {
        OpenStream();
        std::streampos position = 0;
        if (other.stream.is_open())
        {
            // tellg fails on a stream in a failed state; the start is then as good as any.
            position = other.stream.tellg();
            if (position == std::streampos(-1))
                position = 0;
        }
        stream.seekg(position);
    }

    void File::IMPL::OpenStream()
    {
        // File names are narrow (UTF-8) here: the stream opens the very name the parser read.
        stream.open(path, std::ios::in | std::ios::binary);
        if (!stream.good())
            throw std::runtime_error("Cannot open file for reading");
        stream.seekg(0, std::ios::end);
        const std::streamoff end = stream.tellg();
        stream.clear();
        stream.seekg(0);
        if (end < 0)
            throw std::runtime_error("Cannot open file for reading");
        fileSize = static_cast<std::uint64_t>(end);
    }

    File::File(const Path& path) : Object(path) {}

    std::string File::GetPath() const { return impl->path; }

    std::shared_ptr<ISOBMFF::File> File::GetISOFile() const { return impl->root; }
}

TESSALUME_DEFINE_HANDLE(File)
