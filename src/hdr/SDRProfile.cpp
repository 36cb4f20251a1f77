/*
 * Builds the sRGB and Display P3 profiles with Little CMS and hands out their serialised bytes.
 * The first call to SDRProfile makes both, and later calls return references to the same stored
 * vectors. Library objects are held by unique_ptr with matching deleters, so they are released on
 * each path, including when serialising throws.
 */
#include "hdr/SDRProfile.hpp"

#include <memory>
#include <stdexcept>

#include <lcms2.h>

#include "Tessalume/Error.hpp"
#include "imaging/ProfileBytes.hpp"

namespace HEIC
{
    namespace HDR
    {
        namespace
        {
            // Little CMS hands out profiles as void pointers, so the owning pointer needs this
            // deleter to close them.
            struct ProfileDeleter
            {
                void operator()(void* profile) const { cmsCloseProfile(profile); }
            };
            struct CurveDeleter
            {
                void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
            };
            struct TextDeleter
            {
                void operator()(cmsMLU* text) const { cmsMLUfree(text); }
            };
            using Profile = std::unique_ptr<void, ProfileDeleter>;

            Profile DisplayP3()
            {
                // The D65 white point as x, y and Y; the primaries below use the same form.
                const cmsCIExyY white = {0.3127, 0.3290, 1.0};
                const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
                // The sRGB curve: a power of 2.4 with a linear toe.
                const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
                // Type 4 takes its parameters as g, a, b, c, d: (a x + b)^g from d upwards and c x
                // below it.
                const std::unique_ptr<cmsToneCurve, CurveDeleter> curve(cmsBuildParametricToneCurve(nullptr, 4, parameters));
                if (!curve)
                    return nullptr;
                // One curve serves red, green and blue. It can be freed on return because Little
                // CMS stores its own copy in the profile.
                cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
                Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
                const std::unique_ptr<cmsMLU, TextDeleter> description(cmsMLUalloc(nullptr, 1));
                // The name is only a label: if the text cannot be made, the profile is still
                // returned.
                if (profile && description && cmsMLUsetASCII(description.get(), "en", "US", "Display P3"))
                    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description.get());
                return profile;
            }

            std::vector<std::uint8_t> Serialise(SDRPrimaries primaries)
            {
                const Profile profile = primaries == SDRPrimaries::DisplayP3 ? DisplayP3() : Profile(cmsCreate_sRGBProfile());
                std::vector<std::uint8_t> bytes = ProfileBytes(profile.get());
                // Empty bytes are turned into an error here, so SDRProfile never returns an empty
                // profile.
                if (bytes.empty())
                    throw Error(ErrorCode::Internal, "Cannot make the output's colour profile");
                return bytes;
            }
        }

        const std::vector<std::uint8_t>& SDRProfile(SDRPrimaries primaries)
        {
            // Initialisation of local statics is thread-safe and happens once. If Serialise
            // throws, the static stays unset and the next call tries again.
            static const std::vector<std::uint8_t> sRGB = Serialise(SDRPrimaries::SRGB);
            static const std::vector<std::uint8_t> displayP3 = Serialise(SDRPrimaries::DisplayP3);
            return primaries == SDRPrimaries::DisplayP3 ? displayP3 : sRGB;
        }
    }
}
