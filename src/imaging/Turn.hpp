// Clockwise quarter turns of a picture, and the one mapping from a file's irot angle to the
// turn that sets the picture upright.
#ifndef TESSALUME_IMAGING_TURN_HPP
#define TESSALUME_IMAGING_TURN_HPP

#include <string>

#include "Tessalume/Types.hpp"

namespace HEIC
{
    enum class Turn
    {
        None,
        CW90,
        CW180,
        CW270
    };

    inline bool SwapsSides(Turn turn) { return turn == Turn::CW90 || turn == Turn::CW270; }
    inline ImageSize Turned(const ImageSize& size, Turn turn) { return SwapsSides(turn) ? ImageSize{size.height, size.width} : size; }

    // An irot angle counts anticlockwise quarter turns: 1 is undone by turning 270 degrees
    // clockwise, 2 by 180, 3 by 90. False for an angle above 3.
    bool UprightTurn(int angle, Turn& turn);
    // "Invalid image rotation: A (A*90°)", for an angle that UprightTurn refuses.
    std::string InvalidRotationMessage(int angle);

    // "Rotating bitmap data by 90°" (either quarter turn) or "... by 180°", as BitmapImage's
    // rotations log it.
    std::string RotatingLine(Turn turn);
}

#endif
