// Gain-map metadata in the terms of ISO 21496-1: how a viewer brightens the SDR picture with
// the map, per channel, and for which display headroom; read from a tmap item's payload or
// made from a maker's headroom, and written back in the same binary form.
#ifndef TESSALUME_HDR_GAINMAPMETADATA_HPP
#define TESSALUME_HDR_GAINMAPMETADATA_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HEIC
{
    namespace HDR
    {
        // A value as the binary form stores it: a numerator over a denominator, never 0 once read.
        struct Fraction
        {
            std::int64_t numerator = 0;  // signed or unsigned 32-bit, as the field is
            std::uint32_t denominator = 1;

            double Value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
            // The nearest fraction over a fixed denominator; the value must lie within +-2^31 / 10^6.
            static Fraction Of(double value);
        };

        // One channel's mapping, every value in log2 units but the gamma.
        struct GainMapChannel
        {
            Fraction gainMapMin;      // signed
            Fraction gainMapMax;      // signed
            Fraction gamma{1, 1};     // unsigned, above 0
            Fraction baseOffset;      // signed
            Fraction alternateOffset; // signed
        };

        struct GainMapMetadata
        {
            std::uint16_t minimumVersion = 0;
            std::uint16_t writerVersion = 0;
            bool multichannel = false;       // three channels, else one for all
            bool useBaseColourSpace = true;  // the map applies in the base picture's colour space
            Fraction baseHeadroom;           // log2 of the base rendition's headroom, unsigned
            Fraction alternateHeadroom;      // log2 of the alternate (HDR) rendition's, unsigned
            std::array<GainMapChannel, 3> channels;  // only the first unless multichannel

            std::size_t ChannelCount() const { return multichannel ? 3 : 1; }
            // The base is the HDR rendition when the alternate has the smaller headroom.
            bool BaseIsHDR() const { return alternateHeadroom.Value() < baseHeadroom.Value(); }
        };

        // The metadata of a maker's map whose linear HDR pixels are SDR x headroom^g for the
        // map's value g in 0..1 (once the map is re-expressed so): gamma 1, offsets 0, map and
        // headroom from 0 to log2(headroom).
        GainMapMetadata MetadataForHeadroom(double headroom);

        // A tmap item's payload: a version byte (0) and the metadata. Throws HEIC::Error
        // (Unsupported for another version or a minimum version above 0, CorruptData for a
        // payload shorter than its channels need or a denominator of 0), with a message that
        // says which.
        GainMapMetadata ParseToneMapPayload(const std::uint8_t* bytes, std::size_t size);

        // The metadata as a JPEG's ISO segment holds it after its name (no version byte): in
        // full, or only the two versions, as the primary image of an Ultra HDR file states them.
        std::vector<std::uint8_t> SerializeMetadata(const GainMapMetadata& metadata);
        std::vector<std::uint8_t> SerializeVersions(const GainMapMetadata& metadata);
    }
}

#endif
