#ifndef ISOBMFF_FULLBOX_HPP
#define ISOBMFF_FULLBOX_HPP

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // A box whose body starts with an 8-bit version and 24-bit flags.
    class BOXMOOR_EXPORT FullBox : public Box
    {
    public:
        ~FullBox() override;
        std::uint8_t GetVersion() const;
        std::uint32_t GetFlags() const;

    private:
        friend class BoxReader;

        std::uint8_t version = 0;
        std::uint32_t flags = 0;
    };
}

#endif
