#ifndef ISOBMFF_A1OP_HPP
#define ISOBMFF_A1OP_HPP

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // AV1 operating point selector: which of the stream's operating points to decode. A box
    // without its byte stays a generic Box.
    class BOXMOOR_EXPORT A1OP : public Box
    {
    public:
        ~A1OP() override;
        std::uint8_t GetOperatingPoint() const;  // an index into the sequence header's operating points

    private:
        friend class BoxReader;

        std::uint8_t operatingPoint = 0;
    };
}

#endif
