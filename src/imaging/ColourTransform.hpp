// Interleaved RGB(A) pixels converted from the image's colour space to sRGB with Little CMS:
// one transform made per image, applied row band by row band on several threads at once
// (made without lcms's one-pixel cache, which is what lets threads share it).
#ifndef TESSALUME_IMAGING_COLOURTRANSFORM_HPP
#define TESSALUME_IMAGING_COLOURTRANSFORM_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tessalume/Options.hpp"
#include "Tessalume/Types.hpp"
#include "foundation/PixelLayout.hpp"

namespace HEIC
{
    // Where the pixels' colours come from: an ICC profile, or else nclx code points.
    struct ColourSpace
    {
        std::vector<std::uint8_t> iccProfile;
        struct Coded
        {
            std::uint16_t primaries = 2;  // H.273 code points; 2 unspecified
            std::uint16_t transfer = 2;
        };
        std::optional<Coded> nclx;
    };

    class ColourTransform : public std::enable_shared_from_this<ColourTransform>
    {
    public:
        // The transform to sRGB for pixels of `layout` (RGB or RGBA, 8 or 16 bits). Null with
        // `refusal` empty where none is needed (sRGB already, or nothing says otherwise); null
        // with `refusal` set where the source cannot be modelled (a profile Little CMS cannot
        // read or use for RGB, primaries or a transfer without a model here).
        static std::shared_ptr<const ColourTransform> ToSRGB(const ColourSpace& source, PixelLayout layout, RenderingIntent intent,
                                                             std::string& refusal);

        // The same conversion for pixels of another layout (itself where it is of that one).
        std::shared_ptr<const ColourTransform> For(PixelLayout other) const;

        // The sRGB profile that Little CMS writes, for the output.
        static const std::vector<std::uint8_t>& SRGBProfile();

        ~ColourTransform();
        ColourTransform(const ColourTransform&) = delete;
        ColourTransform& operator=(const ColourTransform&) = delete;

        // `pixels` (rows packed, of the layout it was made for) converted in place, in bands
        // of rows on up to `threads` threads, the calling one counted.
        void Apply(std::uint8_t* pixels, const ImageSize& size, unsigned int threads) const;

    private:
        struct Handles;
        ColourTransform(std::unique_ptr<Handles> handles, PixelLayout layout, const ColourSpace& source, RenderingIntent intent);
        std::unique_ptr<Handles> handles;
        PixelLayout layout;
        ColourSpace source;
        RenderingIntent intent;
    };
}

#endif
