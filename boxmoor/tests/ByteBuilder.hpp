// Builds box bytes by hand for the tests: big-endian fields, four-character codes, strings
// and boxes around bodies.
#ifndef BOXMOOR_TESTS_BYTEBUILDER_HPP
#define BOXMOOR_TESTS_BYTEBUILDER_HPP

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <ISOBMFF/ISOBMFF.hpp>

namespace BoxmoorTest
{
    class Bytes
    {
    public:
        Bytes() = default;
        Bytes(std::initializer_list<std::uint8_t> bytes) : data(bytes) {}

        Bytes& U8(std::uint64_t v) { return Field(v, 1); }
        Bytes& U16(std::uint64_t v) { return Field(v, 2); }
        Bytes& U24(std::uint64_t v) { return Field(v, 3); }
        Bytes& U32(std::uint64_t v) { return Field(v, 4); }
        Bytes& U64(std::uint64_t v) { return Field(v, 8); }
        // A big-endian field of `size` bytes, 0 to 8 (0 writes nothing).
        Bytes& Field(std::uint64_t v, std::size_t size)
        {
            for (std::size_t i = size; i-- > 0;)
                data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            return *this;
        }
        Bytes& FourCC(const std::string& code)
        {
            data.insert(data.end(), code.begin(), code.end());
            return *this;
        }
        // Text with its NUL terminator.
        Bytes& String(const std::string& text)
        {
            FourCC(text);
            data.push_back(0);
            return *this;
        }
        Bytes& Append(const Bytes& other)
        {
            data.insert(data.end(), other.data.begin(), other.data.end());
            return *this;
        }
        Bytes& Append(const std::vector<std::uint8_t>& other)
        {
            data.insert(data.end(), other.begin(), other.end());
            return *this;
        }

        std::size_t Size() const { return data.size(); }

        std::vector<std::uint8_t> data;
    };

    inline Bytes BoxOf(const std::string& type, const Bytes& body)
    {
        return Bytes().U32(8 + body.Size()).FourCC(type).Append(body);
    }

    // The 64-bit form: size field 1, then the size after the type.
    inline Bytes LargeBoxOf(const std::string& type, const Bytes& body)
    {
        return Bytes().U32(1).FourCC(type).U64(16 + body.Size()).Append(body);
    }

    // Size field 0: the box reaches to the end of what encloses it.
    inline Bytes OpenEndedBoxOf(const std::string& type, const Bytes& body)
    {
        return Bytes().U32(0).FourCC(type).Append(body);
    }

    inline Bytes FullBoxOf(const std::string& type, std::uint8_t version, std::uint32_t flags, const Bytes& body)
    {
        return BoxOf(type, Bytes().U8(version).U24(flags).Append(body));
    }

    inline Bytes Concat(std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (const Bytes& part : parts)
            all.Append(part);
        return all;
    }

    inline Bytes Ftyp(const std::string& major = "heic", std::vector<std::string> compatible = {"mif1", "heic"})
    {
        Bytes body;
        body.FourCC(major).U32(0);
        for (const std::string& brand : compatible)
            body.FourCC(brand);
        return BoxOf("ftyp", body);
    }

    inline Bytes Meta(std::initializer_list<Bytes> children) { return FullBoxOf("meta", 0, 0, Concat(children)); }

    inline std::shared_ptr<ISOBMFF::File> Parse(const Bytes& file, bool skipMediaData = true)
    {
        ISOBMFF::Parser parser;
        if (skipMediaData)
            parser.AddOption(ISOBMFF::Parser::Options::SkipMediaData);
        parser.Parse(file.data.data(), file.data.size());
        return parser.GetFile();
    }

    // The first child of `type` of the top-level meta, cast to T (null if absent or of another class).
    template <typename T>
    std::shared_ptr<T> MetaChild(const std::shared_ptr<ISOBMFF::File>& file, const std::string& type)
    {
        const auto meta = std::dynamic_pointer_cast<ISOBMFF::META>(file->GetBox("meta"));
        return meta ? std::dynamic_pointer_cast<T>(meta->GetBox(type)) : nullptr;
    }

    // A file of ftyp and a meta that holds the given child, parsed; returns the child as T.
    template <typename T>
    std::shared_ptr<T> ParseMetaChild(const Bytes& child, const std::string& type)
    {
        return MetaChild<T>(Parse(Concat({Ftyp(), Meta({child})})), type);
    }

    // A file whose meta holds iprp > ipco with the given property; returns the property.
    inline std::shared_ptr<ISOBMFF::Box> ParseProperty(const Bytes& property)
    {
        const auto file = Parse(Concat({Ftyp(), Meta({BoxOf("iprp", BoxOf("ipco", property))})}));
        const auto iprp = MetaChild<ISOBMFF::ContainerBox>(file, "iprp");
        const auto ipco = std::dynamic_pointer_cast<ISOBMFF::IPCO>(iprp->GetBox("ipco"));
        return ipco->GetChildBoxes().at(0);
    }

    // The dynamic class of the object a box pointer holds.
    template <typename T>
    const std::type_info& ClassOf(const std::shared_ptr<T>& box)
    {
        const T& object = *box;
        return typeid(object);
    }

    // Runs `f` and gives the message of the std::runtime_error it throws ("" if none).
    template <typename F>
    std::string ErrorOf(F f)
    {
        try
        {
            f();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "";
    }
}

#endif
