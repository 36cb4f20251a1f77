/*
 * Builds HEVC files whose images carry auxiliary images, and writes the depth representation SEI
 * that such a map may hold. BitWriter lays out the message bit by bit, Escape makes the bytes fit
 * for a NAL unit, and DepthRepresentationSEI puts the unit together. MakePictureFile encodes each
 * picture and then its auxiliaries, slipping that unit in ahead of the coded picture where a spec
 * asks for one.
 */
#include "support/AuxiliaryFixtures.hpp"

#include <cmath>
#include <stdexcept>

#include "support/WideFixtures.hpp"

namespace TessalumeTest
{
    const char* const DepthURN = "urn:mpeg:hevc:2015:auxid:2";
    const char* const GainMapURN = "urn:com:apple:photo:2020:aux:hdrgainmap";

    namespace
    {
        class BitWriter
        {
        public:
            // Writes the low `bits` bits of the value, highest first, and drops anything above
            // them.
            void Put(std::uint32_t value, unsigned bits)
            {
                for (unsigned i = bits; i-- > 0;)
                    PutBit((value >> i) & 1u);
            }
            // Codes value + 1 in binary after as many zeros as it has bits below its top one: 4
            // becomes 5, or 101, and is written 00101.
            void PutUnsignedExpGolomb(std::uint32_t value)
            {
                const std::uint64_t coded = std::uint64_t(value) + 1;
                unsigned length = 0;
                while ((coded >> length) > 1)
                    ++length;
                Put(0, length);
                Put(static_cast<std::uint32_t>(coded), length + 1);
            }
            // Sign, exponent and a 16-bit mantissa: v = 2^(e - 31) * (1 + m / 2^16).
            void PutElement(double value)
            {
                Put(value < 0 ? 1 : 0, 1);
                value = std::fabs(value);
                // Zero has no leading one to normalise, so exponent 0 stands for it. The mantissa
                // is written all the same, and every element takes 1 + 7 + 5 + 16 = 29 bits.
                if (value == 0)
                {
                    Put(0, 7);
                    Put(15, 5);
                    Put(0, 16);
                    return;
                }
                int exponent = 0;
                const double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent, fraction in [0.5, 1)
                // The fraction starts at 0.5 and the format's at 1, hence the exponent less one.
                // 4.25 is 0.53125 * 2^3, giving exponent 33 and mantissa 0.0625 * 65536 = 4096.
                Put(static_cast<std::uint32_t>(exponent - 1 + 31), 7);
                // The mantissa length is stored less one, so 15 announces the 16 bits that follow.
                Put(15, 5);
                Put(static_cast<std::uint32_t>(std::lround((fraction * 2 - 1) * 65536.0)), 16);
            }
            Bytes Finish()
            {
                PutBit(1);  // rbsp stop bit
                // `used` returns to 0 when the last byte is full, which ends the padding.
                while (used != 0)
                    PutBit(0);
                return bytes;
            }

        private:
            void PutBit(unsigned bit)
            {
                // `used` counts the bits taken in the last byte; at 0 there is no partly filled
                // byte, so a new one is started.
                if (used == 0)
                    bytes.push_back(0);
                bytes.back() = static_cast<std::uint8_t>(bytes.back() | (bit << (7 - used)));
                used = (used + 1) % 8;
            }
            Bytes bytes;
            unsigned used = 0;
        };

        // Puts a 3 before any byte of 0 to 3 that follows two zeros, so that no start code can
        // appear inside the unit: 00 00 01 becomes 00 00 03 01. The count restarts at the inserted
        // byte, and 00 00 00 00 becomes 00 00 03 00 00.
        Bytes Escape(const Bytes& payload)
        {
            Bytes escaped;
            unsigned zeros = 0;
            for (const std::uint8_t byte : payload)
            {
                if (zeros >= 2 && byte <= 3)
                {
                    escaped.push_back(3);
                    zeros = 0;
                }
                escaped.push_back(byte);
                zeros = byte == 0 ? zeros + 1 : 0;
            }
            return escaped;
        }
    }

    Bytes DepthRepresentationSEI(const DepthSEISpec& spec)
    {
        BitWriter message;
        message.Put(spec.nearest ? 1 : 0, 1);
        message.Put(spec.farthest ? 1 : 0, 1);
        message.Put(spec.minimum ? 1 : 0, 1);
        message.Put(spec.maximum ? 1 : 0, 1);
        message.PutUnsignedExpGolomb(spec.type);
        if (spec.minimum || spec.maximum)
            message.PutUnsignedExpGolomb(spec.referenceView);
        // The elements carry no label, so they must follow the order of the four flags above for a
        // reader to pair them.
        for (const auto& value : {spec.nearest, spec.farthest, spec.minimum, spec.maximum})
            if (value)
                message.PutElement(*value);
        Bytes payload = message.Finish();
        // A size byte of 255 would mean that the size continues in another byte, and this writer
        // emits just one.
        if (payload.size() > 254)
            throw std::logic_error("DepthRepresentationSEI: message too long for this writer");
        Bytes sei = {177, static_cast<std::uint8_t>(payload.size())};
        sei.insert(sei.end(), payload.begin(), payload.end());
        sei.push_back(0x80);  // the SEI's own trailing bits
        Bytes unit = {39 << 1, 1};  // prefix SEI, layer 0, temporal ID 0
        // Escaping comes after the size byte is set, since the size counts the payload before
        // escaping. The two header bytes stay outside it.
        const Bytes escaped = Escape(sei);
        unit.insert(unit.end(), escaped.begin(), escaped.end());
        return unit;
    }

    AuxiliarySpec DepthMap(unsigned width, unsigned height, PixelFormat format)
    {
        AuxiliarySpec spec;
        spec.width = width;
        spec.height = height;
        spec.format = format;
        return spec;
    }

    PictureFile MakePictureFile(const std::vector<PictureSpec>& pictures)
    {
        PictureFile file;
        HEICWriter& writer = file.writer;
        for (const PictureSpec& picture : pictures)
        {
            const std::uint32_t id = writer.AddHEVCItem(EncodeTestPattern(picture.width, picture.height, PixelFormat::YUV420P, picture.seed));
            writer.Item(id).hidden = picture.hidden;
            if (picture.rotation)
                writer.Associate(id, writer.AddProperty(IROTBox(*picture.rotation)), true);
            // The first picture becomes primary whatever its hidden flag says.
            if (file.imageIDs.empty())
                writer.primaryItemID = id;
            file.imageIDs.push_back(id);
            std::vector<std::uint32_t> auxiliaries;
            for (const AuxiliarySpec& spec : picture.auxiliaries)
            {
                EncodedPicture map = EncodeTestPattern(spec.width, spec.height, spec.format, spec.seed);
                // A prefix SEI has to come before the slices it describes, hence the insertion at
                // the front.
                if (spec.sei)
                    map.pictureUnits.insert(map.pictureUnits.begin(), DepthRepresentationSEI(*spec.sei));
                const std::uint32_t auxiliary = AddAlphaImage(writer, id, map, spec.urn, spec.format);
                writer.Item(auxiliary).hidden = spec.hidden;
                auxiliaries.push_back(auxiliary);
            }
            // Added even when empty, so that auxiliaryIDs and imageIDs share their indices.
            file.auxiliaryIDs.push_back(auxiliaries);
        }
        return file;
    }
}
