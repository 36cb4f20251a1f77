/*
 * Maps an irot angle to the clockwise turn that undoes it, and words the messages about turns.
 */
#include "imaging/Turn.hpp"

namespace HEIC
{
    bool UprightTurn(int angle, Turn& turn)
    {
        switch (angle)
        {
        case 0: turn = Turn::None; return true;
        case 1: turn = Turn::CW270; return true;
        case 2: turn = Turn::CW180; return true;
        case 3: turn = Turn::CW90; return true;
        // The turn keeps its old value here, so the caller must test the result before using it.
        default: return false;
        }
    }

    std::string InvalidRotationMessage(int angle)
    {
        return "Invalid image rotation: " + std::to_string(angle) + " (" + std::to_string(angle * 90) + "\xC2\xB0)";
    }

    std::string RotatingLine(Turn turn)
    {
        // A quarter turn either way is logged as 90 degrees.
        return turn == Turn::CW180 ? "Rotating bitmap data by 180\xC2\xB0" : "Rotating bitmap data by 90\xC2\xB0";
    }
}
