/*
 * Holds the brands and minor version of the file type box. Only BoxReader, a friend, can fill
 * them; the getters return copies, so callers cannot change the box.
 */
#ifndef ISOBMFF_FTYP_HPP
#define ISOBMFF_FTYP_HPP

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // File type box: the brands that the file conforms to.
    class BOXMOOR_EXPORT FTYP : public Box
    {
    public:
        ~FTYP() override;
        std::string GetMajorBrand() const;
        std::uint32_t GetMinorVersion() const;
        std::vector<std::string> GetCompatibleBrands() const;

    private:
        friend class BoxReader;

        std::string majorBrand;
        std::uint32_t minorVersion = 0;
        std::vector<std::string> compatibleBrands;
    };
}

#endif
