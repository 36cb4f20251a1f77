/*
 * Holds the fields of an HEVC configuration record, which BoxReader fills in and callers can only
 * read. The parameter sets sit two levels down: the record has arrays, each for one NAL unit type,
 * and an array has the units. The list getters copy the vector but share its elements, so an array
 * or unit stays alive as long as a caller holds its pointer.
 */
#ifndef ISOBMFF_HVCC_HPP
#define ISOBMFF_HVCC_HPP

#include <memory>
#include <vector>

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // HEVC decoder configuration record: the stream's profile, format and parameter sets.
    class BOXMOOR_EXPORT HVCC : public Box
    {
    public:
        class BOXMOOR_EXPORT Array
        {
        public:
            class BOXMOOR_EXPORT NALUnit
            {
            public:
                // One NAL unit, header included, no length field.
                const std::vector<std::uint8_t>& GetData() const;

            private:
                // Friendship does not extend to nested classes, so each one has to name BoxReader
                // itself.
                friend class ISOBMFF::BoxReader;

                // GetData returns a reference to this vector, so it is valid only while the unit
                // lives.
                std::vector<std::uint8_t> data;
            };
            // True means that the stream itself carries no further units of this type.
            bool GetArrayCompleteness() const;
            std::uint8_t GetNALUnitType() const;  // 6 bits
            std::vector<std::shared_ptr<NALUnit>> GetNALUnits() const;

        private:
            friend class ISOBMFF::BoxReader;

            bool arrayCompleteness = false;
            std::uint8_t nalUnitType = 0;
            std::vector<std::shared_ptr<NALUnit>> nalUnits;
        };

        ~HVCC() override;
        std::uint8_t GetConfigurationVersion() const;
        std::uint8_t GetGeneralProfileSpace() const;              // 2 bits
        bool GetGeneralTierFlag() const;
        std::uint8_t GetGeneralProfileIDC() const;                // 5 bits
        std::uint32_t GetGeneralProfileCompatibilityFlags() const;
        // The 48 bits fill the low end of the 64-bit value.
        std::uint64_t GetGeneralConstraintIndicatorFlags() const; // 48 bits
        std::uint8_t GetGeneralLevelIDC() const;
        std::uint16_t GetMinSpatialSegmentationIDC() const;       // 12 bits
        std::uint8_t GetParallelismType() const;                  // 2 bits
        // 0 is monochrome, 1 is 4:2:0, 2 is 4:2:2 and 3 is 4:4:4.
        std::uint8_t GetChromaFormat() const;                     // 2 bits
        // Add 8 for the depth: 2 means 10-bit luma.
        std::uint8_t GetBitDepthLumaMinus8() const;               // 3 bits
        std::uint8_t GetBitDepthChromaMinus8() const;             // 3 bits
        std::uint16_t GetAvgFrameRate() const;
        std::uint8_t GetConstantFrameRate() const;                // 2 bits
        std::uint8_t GetNumTemporalLayers() const;                // 3 bits
        bool GetTemporalIdNested() const;
        // Add 1 for the bytes of the length field ahead of each NAL unit in the item's data: 3
        // means 4 bytes.
        std::uint8_t GetLengthSizeMinusOne() const;               // 2 bits
        std::vector<std::shared_ptr<Array>> GetArrays() const;    // in stored order

    private:
        friend class BoxReader;

        std::uint8_t configurationVersion = 0;
        std::uint8_t generalProfileSpace = 0;
        bool generalTierFlag = false;
        std::uint8_t generalProfileIDC = 0;
        std::uint32_t generalProfileCompatibilityFlags = 0;
        std::uint64_t generalConstraintIndicatorFlags = 0;
        std::uint8_t generalLevelIDC = 0;
        std::uint16_t minSpatialSegmentationIDC = 0;
        std::uint8_t parallelismType = 0;
        std::uint8_t chromaFormat = 0;
        std::uint8_t bitDepthLumaMinus8 = 0;
        std::uint8_t bitDepthChromaMinus8 = 0;
        std::uint16_t avgFrameRate = 0;
        std::uint8_t constantFrameRate = 0;
        std::uint8_t numTemporalLayers = 0;
        bool temporalIdNested = false;
        std::uint8_t lengthSizeMinusOne = 0;
        std::vector<std::shared_ptr<Array>> arrays;
    };
}

#endif
