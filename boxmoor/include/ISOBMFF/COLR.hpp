#ifndef ISOBMFF_COLR_HPP
#define ISOBMFF_COLR_HPP

#include <vector>

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // Colour information property: "nclx" code points, or an ICC profile ("prof", "rICC").
    // Another colour type keeps its type and nothing else.
    class BOXMOOR_EXPORT COLR : public Box
    {
    public:
        ~COLR() override;
        std::string GetColourType() const;  // "nclx", "prof" or "rICC"
        std::vector<std::uint8_t> GetICCProfile() const;  // empty for nclx
        std::uint16_t GetColourPrimaries() const;          // nclx only
        std::uint16_t GetTransferCharacteristics() const;  // nclx only
        std::uint16_t GetMatrixCoefficients() const;       // nclx only
        bool GetFullRangeFlag() const;                     // nclx only

    private:
        friend class BoxReader;

        std::string colourType;
        std::vector<std::uint8_t> iccProfile;
        std::uint16_t colourPrimaries = 0;
        std::uint16_t transferCharacteristics = 0;
        std::uint16_t matrixCoefficients = 0;
        bool fullRangeFlag = false;
    };
}

#endif
