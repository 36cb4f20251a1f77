#ifndef ISOBMFF_FILE_HPP
#define ISOBMFF_FILE_HPP

#include "ISOBMFF/Container.hpp"

namespace ISOBMFF
{
    // The root: every top-level box of the file.
    class BOXMOOR_EXPORT File : public Container
    {
    public:
        ~File() override;
        std::vector<std::shared_ptr<Box>> GetChildBoxes() const override;

    private:
        friend class BoxReader;

        std::vector<std::shared_ptr<Box>> children;
    };
}

#endif
