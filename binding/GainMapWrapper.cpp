// GainMapDescription: a plain value that File::GetItemGainMap makes, read through getters.
#include <array>

#include <Tessalume/Error.hpp>
#include <Tessalume/ImageStructure.hpp>

#include "Frame.hpp"

using namespace Tessalink;
using HEIC::GainMapDescription;

namespace
{
    // The pointer to member chooses which three-value array to read, so the five per-channel
    // getters share one channel test and one disposed test.
    double Channel(void* self, const std::array<double, 3> GainMapDescription::*values, unsigned int channel)
    {
        return Guard([&] {
            // The channel is unsigned, so one upper bound is enough: 2 reads the third value, 3
            // throws, and a -1 from the managed side arrives as a huge number and throws too.
            // Guard then reports the error, keeps its code and returns 0.0.
            if (channel > 2)
                throw HEIC::Error(HEIC::ErrorCode::InvalidArgument, "Channel must be 0, 1 or 2");
            // The parentheses are needed because [] binds tighter than .* and would otherwise be
            // applied to the member pointer.
            return (ObjectAt<GainMapDescription>(self).*values)[channel];
        });
    }
}

TESSALINK_EXPORT unsigned int CSharp_GainMapDescription_GetMapID(void* self)
{
    return Guard([&] { return ObjectAt<GainMapDescription>(self).mapID; });
}

TESSALINK_EXPORT unsigned int CSharp_GainMapDescription_GetToneMapID(void* self)
{
    return Guard([&] { return ObjectAt<GainMapDescription>(self).toneMapID; });
}

TESSALINK_EXPORT void* CSharp_GainMapDescription_GetKind(void* self)
{
    // Text members are handed over through the string callback, so the caller gets no pointer into
    // the description.
    return Guard([&] { return DeliverString(ObjectAt<GainMapDescription>(self).kind); });
}

TESSALINK_EXPORT void* CSharp_GainMapDescription_GetAuxiliaryType(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<GainMapDescription>(self).auxiliaryType); });
}

TESSALINK_EXPORT void* CSharp_GainMapDescription_GetSize(void* self)
{
    // A copy that the caller owns and deletes separately; it stays valid after the description is
    // gone.
    return Guard([&]() -> void* { return new HEIC::ImageSize(ObjectAt<GainMapDescription>(self).size); });
}

TESSALINK_EXPORT double CSharp_GainMapDescription_GetHeadroom(void* self)
{
    // A disposed description yields 0.0 along with its report, so 0.0 alone does not prove that
    // the headroom is zero.
    return Guard([&] { return ObjectAt<GainMapDescription>(self).headroom; });
}

TESSALINK_EXPORT void* CSharp_GainMapDescription_GetHeadroomSource(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<GainMapDescription>(self).headroomSource); });
}

TESSALINK_EXPORT unsigned int CSharp_GainMapDescription_IsMultichannel(void* self)
{
    // Converted to a 32-bit 1 or 0, because the size of a C++ bool is not fixed by the language.
    return Guard([&] { return FromBool(ObjectAt<GainMapDescription>(self).multichannel); });
}

TESSALINK_EXPORT double CSharp_GainMapDescription_GetBaseHeadroom(void* self)
{
    return Guard([&] { return ObjectAt<GainMapDescription>(self).baseHeadroom; });
}

TESSALINK_EXPORT double CSharp_GainMapDescription_GetAlternateHeadroom(void* self)
{
    return Guard([&] { return ObjectAt<GainMapDescription>(self).alternateHeadroom; });
}

TESSALINK_EXPORT double CSharp_GainMapDescription_GetGainMapMin(void* self, unsigned int channel)
{
    // The member pointer is only an offset into the type, so nothing is read until Channel has
    // checked the channel and self.
    return Channel(self, &GainMapDescription::gainMapMin, channel);
}

TESSALINK_EXPORT double CSharp_GainMapDescription_GetGainMapMax(void* self, unsigned int channel)
{
    return Channel(self, &GainMapDescription::gainMapMax, channel);
}

TESSALINK_EXPORT double CSharp_GainMapDescription_GetGamma(void* self, unsigned int channel)
{
    return Channel(self, &GainMapDescription::gamma, channel);
}

TESSALINK_EXPORT double CSharp_GainMapDescription_GetBaseOffset(void* self, unsigned int channel)
{
    return Channel(self, &GainMapDescription::baseOffset, channel);
}

TESSALINK_EXPORT double CSharp_GainMapDescription_GetAlternateOffset(void* self, unsigned int channel)
{
    return Channel(self, &GainMapDescription::alternateOffset, channel);
}

TESSALINK_EXPORT void* CSharp_GainMapDescription_GetProblem(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<GainMapDescription>(self).problem); });
}

TESSALINK_EXPORT void CSharp_delete_GainMapDescription(void* self)
{
    // Frees the description made by CSharp_File_GetItemGainMap; sizes obtained from it earlier are
    // separate objects and are not freed here.
    delete static_cast<GainMapDescription*>(self);
}
