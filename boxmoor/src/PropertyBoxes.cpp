// Accessors of the property boxes and of the association between items and properties.
#include "ISOBMFF/COLR.hpp"
#include "ISOBMFF/HVCC.hpp"
#include "ISOBMFF/IPCO.hpp"
#include "ISOBMFF/IPMA.hpp"
#include "ISOBMFF/IROT.hpp"
#include "ISOBMFF/ISPE.hpp"

namespace ISOBMFF
{
    std::uint32_t IPMA::Entry::GetItemID() const { return itemID; }
    // Copies the list; the order is that of the stored associations, which IPCO::GetProperties
    // carries over to its result.
    std::vector<IPMA::Entry::Association> IPMA::Entry::GetAssociations() const { return associations; }

    IPMA::~IPMA() = default;
    std::vector<std::shared_ptr<IPMA::Entry>> IPMA::GetEntries() const { return entries; }

    // Finds the entry through an index of positions by item ID; null if the item has no entry.
    // IPCO::GetProperties takes that null as it is.
    std::shared_ptr<IPMA::Entry> IPMA::GetEntry(std::uint32_t itemID) const
    {
        const auto found = firstEntry.find(itemID);
        return found == firstEntry.end() ? nullptr : entries[found->second];
    }

    IPCO::~IPCO() = default;

    // Resolves the associations of one item to the property boxes themselves, in association
    // order. Indices that point at no child are dropped, so the result can be shorter than the
    // association list and positions in the two need not match.
    std::vector<std::shared_ptr<Box>> IPCO::GetProperties(const std::shared_ptr<IPMA::Entry>& entry) const
    {
        std::vector<std::shared_ptr<Box>> properties;
        // No entry means no properties, so the result of IPMA::GetEntry can be passed on without a
        // check.
        if (!entry)
            return properties;
        const std::vector<std::shared_ptr<Box>> children = GetChildBoxes();
        for (const IPMA::Entry::Association& association : entry->GetAssociations())
        {
            const std::size_t index = association.propertyIndex;
            // Indices count from 1, and 0 means no property. With 3 children, 1 gives children[0]
            // and 3 gives children[2], while 0 and 4 are skipped. Without the lower bound, index 0
            // would wrap around to a huge position.
            if (index >= 1 && index <= children.size())
                properties.push_back(children[index - 1]);
        }
        return properties;
    }

    // A reference, unlike most lists here: it is valid only while the NAL unit is alive.
    const std::vector<std::uint8_t>& HVCC::Array::NALUnit::GetData() const { return data; }

    bool HVCC::Array::GetArrayCompleteness() const { return arrayCompleteness; }
    std::uint8_t HVCC::Array::GetNALUnitType() const { return nalUnitType; }
    std::vector<std::shared_ptr<HVCC::Array::NALUnit>> HVCC::Array::GetNALUnits() const { return nalUnits; }

    HVCC::~HVCC() = default;
    std::uint8_t HVCC::GetConfigurationVersion() const { return configurationVersion; }
    std::uint8_t HVCC::GetGeneralProfileSpace() const { return generalProfileSpace; }
    bool HVCC::GetGeneralTierFlag() const { return generalTierFlag; }
    std::uint8_t HVCC::GetGeneralProfileIDC() const { return generalProfileIDC; }
    std::uint32_t HVCC::GetGeneralProfileCompatibilityFlags() const { return generalProfileCompatibilityFlags; }
    // The HEVC record has 48 bits of these flags, too many for a 32-bit type.
    std::uint64_t HVCC::GetGeneralConstraintIndicatorFlags() const { return generalConstraintIndicatorFlags; }
    std::uint8_t HVCC::GetGeneralLevelIDC() const { return generalLevelIDC; }
    std::uint16_t HVCC::GetMinSpatialSegmentationIDC() const { return minSpatialSegmentationIDC; }
    std::uint8_t HVCC::GetParallelismType() const { return parallelismType; }
    std::uint8_t HVCC::GetChromaFormat() const { return chromaFormat; }
    // Add 8 for the real depth: 2 means 10 bits per luma sample. The chroma value below works the
    // same way.
    std::uint8_t HVCC::GetBitDepthLumaMinus8() const { return bitDepthLumaMinus8; }
    std::uint8_t HVCC::GetBitDepthChromaMinus8() const { return bitDepthChromaMinus8; }
    // Counted in frames per 256 seconds: 7680 is 30 frames per second.
    std::uint16_t HVCC::GetAvgFrameRate() const { return avgFrameRate; }
    std::uint8_t HVCC::GetConstantFrameRate() const { return constantFrameRate; }
    std::uint8_t HVCC::GetNumTemporalLayers() const { return numTemporalLayers; }
    bool HVCC::GetTemporalIdNested() const { return temporalIdNested; }
    // Add 1 for the number of bytes in the length before each NAL unit: 3 means a 4-byte length.
    std::uint8_t HVCC::GetLengthSizeMinusOne() const { return lengthSizeMinusOne; }
    std::vector<std::shared_ptr<HVCC::Array>> HVCC::GetArrays() const { return arrays; }

    ISPE::~ISPE() = default;
    std::uint32_t ISPE::GetDisplayWidth() const { return displayWidth; }
    std::uint32_t ISPE::GetDisplayHeight() const { return displayHeight; }

    IROT::~IROT() = default;
    // In quarter turns, not degrees: 3 stands for 270, which would not fit in 8 bits.
    std::uint8_t IROT::GetAngle() const { return angle; }

    COLR::~COLR() = default;
    // Look at this first: it tells which of the values below the box carries, an ICC profile for
    // 'prof' and 'rICC', or the numeric codes and the range flag for 'nclx'.
    std::string COLR::GetColourType() const { return colourType; }
    std::vector<std::uint8_t> COLR::GetICCProfile() const { return iccProfile; }
    std::uint16_t COLR::GetColourPrimaries() const { return colourPrimaries; }
    std::uint16_t COLR::GetTransferCharacteristics() const { return transferCharacteristics; }
    std::uint16_t COLR::GetMatrixCoefficients() const { return matrixCoefficients; }
    bool COLR::GetFullRangeFlag() const { return fullRangeFlag; }
}
