#ifndef ISOBMFF_MOOV_HPP
#define ISOBMFF_MOOV_HPP

#include <string>

#include "ISOBMFF/Container.hpp"

namespace ISOBMFF
{
    // The movie box with its tracks (trak > mdia > minf > stbl, each a ContainerBox). Still
    // images never need it, so a movie box that cannot be read does not fail the file: it
    // keeps no children and says why in GetReadFailure, for whoever asks for its tracks.
    class BOXMOOR_EXPORT MOOV : public Box, public Container
    {
    public:
        ~MOOV() override;
        std::vector<std::shared_ptr<Box>> GetChildBoxes() const override;
        // Empty when the box was read; else the reason, naming the box that failed.
        std::string GetReadFailure() const;

    private:
        friend class BoxReader;

        std::vector<std::shared_ptr<Box>> children;
        std::string readFailure;
    };
}

#endif
