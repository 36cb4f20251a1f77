// The images a file shows and the auxiliary images that go with them: an alpha plane, a depth
// or disparity map, a gain map for HDR, or another kind named by its URN. Plain values, taken
// from a File's items by File::GetTopLevelImageIDs and File::GetAuxiliaryImages.
#ifndef TESSALUME_AUXILIARYIMAGE_HPP
#define TESSALUME_AUXILIARYIMAGE_HPP

#include <optional>
#include <string>

#include "Export.hpp"

namespace HEIC
{
    // What an auxiliary image holds, read from its auxC URN (and, for a depth map, from the
    // representation it states).
    enum class AuxiliaryKind : int
    {
        Alpha = 0,
        Depth = 1,
        Disparity = 2,  // a depth map stored as disparity (the inverse of depth)
        GainMap = 3,    // Apple's and Samsung's urn:com:<maker>:photo:<year>:aux:hdrgainmap
        Other = 4
    };

    // "alpha", "depth", "disparity", "gainmap" or "other": the word the tool and the
    // bindings use.
    TESSALUME_EXPORT const char* AuxiliaryKindName(AuxiliaryKind kind);

    // How a depth map's samples relate to distance, where the map's stream or properties say.
    struct TESSALUME_EXPORT DepthRepresentation
    {
        // 0: uniform inverse depth; 1: uniform disparity; 2: uniform depth; 3: non-uniform
        // disparity.
        unsigned int type = 0;
        std::optional<double> nearest;      // z near, in the scene's unit
        std::optional<double> farthest;     // z far
        std::optional<double> minimum;      // disparity or depth at the lowest code
        std::optional<double> maximum;      // at the highest code
        std::optional<unsigned int> disparityReferenceView;

        // "uniform depth; near 0.5; far 4.25" and the rest that is stored: what info prints
        // and a PNG text chunk holds.
        std::string Describe() const;
    };

    struct AuxiliaryImage
    {
        unsigned int itemID = 0;
        AuxiliaryKind kind = AuxiliaryKind::Other;
        std::string type;  // the auxC URN, as stored
        std::optional<DepthRepresentation> depth;
    };
}

#endif
