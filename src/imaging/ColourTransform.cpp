/*
 * Converts packed RGB or RGBA pixels to sRGB in place. ToSRGB models the source as a Little CMS
 * profile, read from the ICC bytes if there are any and otherwise built from the coded primaries
 * and transfer, and joins it to sRGB in one transform. Apply runs that transform over bands of 32
 * rows, which the threads draw from a shared counter. The profiles and the transform of a
 * conversion are made in one lcms context, so that context has to be deleted last.
 */
#include "imaging/ColourTransform.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>

#include <lcms2.h>

#include "foundation/FanOut.hpp"
#include "imaging/ProfileBytes.hpp"

namespace HEIC
{
    namespace
    {
        // A unique_ptr calls its deleter only for a handle that is not null, so the result of a
        // failed lcms call can be stored in one as it is.
        struct ContextRelease
        {
            void operator()(cmsContext context) const { cmsDeleteContext(context); }
        };
        struct ProfileRelease
        {
            void operator()(void* profile) const { cmsCloseProfile(profile); }
        };
        struct TransformRelease
        {
            void operator()(void* transform) const { cmsDeleteTransform(transform); }
        };
        struct CurveRelease
        {
            void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
        };
        using Context = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextRelease>;
        using Profile = std::unique_ptr<void, ProfileRelease>;
        using Transform = std::unique_ptr<void, TransformRelease>;
        using Curve = std::unique_ptr<cmsToneCurve, CurveRelease>;

        // Little CMS reports a bad profile through its handler; the null it returns says enough.
        void IgnoreError(cmsContext, cmsUInt32Number, const char*) {}

        // The error handler is set on this context alone, not for the whole process. A null
        // context is handed on, and callers must test for it.
        Context MakeContext()
        {
            Context context(cmsCreateContext(nullptr, nullptr));
            if (context)
                cmsSetLogErrorHandlerTHR(context.get(), IgnoreError);
            return context;
        }

        // Each pair is a CIE x and y; ProfileOf adds the luminance, 1.0.
        struct Primaries
        {
            double red[2], green[2], blue[2], white[2];
        };

        // The chromaticities of the nclx primaries code points that photos use.
        std::optional<Primaries> PrimariesOf(std::uint16_t code)
        {
            constexpr double d65[2] = {0.3127, 0.3290};
            switch (code)
            {
            case 1:
            case 2: return Primaries{{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, {d65[0], d65[1]}};  // BT.709, and unspecified
            case 4: return Primaries{{0.670, 0.330}, {0.210, 0.710}, {0.140, 0.080}, {0.310, 0.316}};
            case 5: return Primaries{{0.640, 0.330}, {0.290, 0.600}, {0.150, 0.060}, {d65[0], d65[1]}};
            case 6:
            case 7: return Primaries{{0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {d65[0], d65[1]}};
            case 9: return Primaries{{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {d65[0], d65[1]}};
            case 11: return Primaries{{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.314, 0.351}};  // DCI white
            case 12: return Primaries{{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {d65[0], d65[1]}};  // Display P3
            case 22: return Primaries{{0.630, 0.340}, {0.295, 0.605}, {0.155, 0.077}, {d65[0], d65[1]}};
            default: return std::nullopt;
            }
        }

        // Little CMS's parametric curve of the transfer code point, from code value to light.
        Curve CurveOf(cmsContext context, std::uint16_t code)
        {
            // In the order lcms wants for type 4: gamma, a, b, c, d, meaning (a * X + b) ^ gamma
            // from d upwards and c * X below. A code value of 0.5 gives ((0.5 + 0.055) / 1.055) ^
            // 2.4, about 0.214; 0.04 is below d and gives 0.04 / 12.92, about 0.0031.
            const double srgb[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
            // The inverse of the camera curve, so the exponent is 1 / 0.45 and the knee is a code
            // value: 0.081 / 4.5 = 0.018 in light, where both pieces meet.
            const double video[] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
            switch (code)
            {
            case 2:
            case 13: return Curve(cmsBuildParametricToneCurve(context, 4, srgb));
            case 1:
            case 6:
            case 14:
            case 15: return Curve(cmsBuildParametricToneCurve(context, 4, video));
            case 4: return Curve(cmsBuildGamma(context, 2.2));
            case 5: return Curve(cmsBuildGamma(context, 2.8));
            case 8: return Curve(cmsBuildGamma(context, 1.0));
            // Null is not an error yet: ProfileOf turns it into a refusal that names the code.
            default: return nullptr;
            }
        }

        // sRGB's own primaries with a transfer that sRGB displays show alike: nothing to convert.
        bool IsSRGB(const ColourSpace::Coded& nclx)
        {
            // Both halves must hold. Primaries 9 with transfer 14 fail the first, so such an image
            // is converted, with the video curve.
            const bool primaries = nclx.primaries == 1 || nclx.primaries == 2;
            const bool transfer = nclx.transfer == 1 || nclx.transfer == 2 || nclx.transfer == 6 || nclx.transfer == 13 || nclx.transfer == 14 ||
                                  nclx.transfer == 15;
            return primaries && transfer;
        }

        Profile ProfileOf(cmsContext context, const ColourSpace::Coded& nclx, std::string& refusal)
        {
            const std::optional<Primaries> primaries = PrimariesOf(nclx.primaries);
            const Curve curve = CurveOf(context, nclx.transfer);
            if (!primaries || !curve)
            {
                refusal = "its colour information (primaries " + std::to_string(nclx.primaries) + ", transfer " + std::to_string(nclx.transfer) +
                          ") has no model here";
                return nullptr;
            }
            const cmsCIExyY white{primaries->white[0], primaries->white[1], 1.0};
            const cmsCIExyYTRIPLE rgb{{primaries->red[0], primaries->red[1], 1.0},
                                      {primaries->green[0], primaries->green[1], 1.0},
                                      {primaries->blue[0], primaries->blue[1], 1.0}};
            // One curve serves all three channels. lcms puts its own copy into the profile, so
            // `curve` may be freed when this function returns.
            cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
            Profile profile(cmsCreateRGBProfileTHR(context, &white, &rgb, curves));
            if (!profile)
                refusal = "Little CMS cannot model its colour information";
            return profile;
        }

        // 0 marks a layout that is not converted; ToSRGB answers it with null and no refusal.
        cmsUInt32Number FormatOf(PixelLayout layout)
        {
            switch (layout)
            {
            case PixelLayout::RGB8: return TYPE_RGB_8;
            case PixelLayout::RGBA8: return TYPE_RGBA_8;
            case PixelLayout::RGB16: return TYPE_RGB_16;
            case PixelLayout::RGBA16: return TYPE_RGBA_16;
            default: return 0;
            }
        }
    }

    // Members are destroyed in reverse order, so the transform goes before its context; with the
    // two declared the other way round it would be deleted after the context was gone.
    struct ColourTransform::Handles
    {
        Context context;  // outlives the transform made in it
        Transform transform;
    };

    ColourTransform::ColourTransform(std::unique_ptr<Handles> made, PixelLayout pixels, const ColourSpace& from, RenderingIntent mapping)
        : handles(std::move(made)), layout(pixels), source(from), intent(mapping)
    {
    }
    // Defined here because destroying the unique_ptr needs the complete Handles, which the header
    // only declares.
    ColourTransform::~ColourTransform() = default;

    std::shared_ptr<const ColourTransform> ColourTransform::ToSRGB(const ColourSpace& source, PixelLayout layout, RenderingIntent intent,
                                                                   std::string& refusal)
    {
        // Cleared first, since callers tell "nothing to convert" from "cannot convert" by this
        // string alone.
        refusal.clear();
        const cmsUInt32Number format = FormatOf(layout);
        // An ICC profile outranks the code points: an image with a profile goes on even if its
        // nclx says sRGB.
        if (format == 0 || (source.iccProfile.empty() && (!source.nclx || IsSRGB(*source.nclx))))
            return nullptr;
        auto handles = std::make_unique<Handles>();
        handles->context = MakeContext();
        if (!handles->context)
            throw std::bad_alloc();
        cmsContext context = handles->context.get();
        // Declared after `handles`, so on each return it is closed before the context is deleted.
        // The finished transform no longer needs it.
        Profile from;
        if (!source.iccProfile.empty())
        {
            // lcms takes the length in 32 bits; a longer profile is not cut short but leaves
            // `from` null and is refused as unreadable.
            if (source.iccProfile.size() <= std::numeric_limits<cmsUInt32Number>::max())
                from.reset(cmsOpenProfileFromMemTHR(context, source.iccProfile.data(), static_cast<cmsUInt32Number>(source.iccProfile.size())));
            if (!from)
                refusal = "Little CMS cannot read its ICC profile";
            else if (cmsGetColorSpace(from.get()) != cmsSigRgbData)
            {
                refusal = "its ICC profile is not for RGB";
                from.reset();
            }
        }
        else
            from = ProfileOf(context, *source.nclx, refusal);
        // Whichever branch left `from` null has already set the refusal.
        if (!from)
            return nullptr;
        const Profile to(cmsCreate_sRGBProfileTHR(context));
        // Any intent other than RelativeColorimetric is treated as perceptual.
        const cmsUInt32Number lcmsIntent = intent == RenderingIntent::RelativeColorimetric ? INTENT_RELATIVE_COLORIMETRIC : INTENT_PERCEPTUAL;
        // No cache: the threads share the transform. Alpha goes through as it is. 16-bit
        // pixels are not optimized into lcms's precalculated tables, which are off by up to
        // 7 levels in the shadows (an 8-bit pixel is within 1).
        const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (HasAlpha(layout) ? cmsFLAGS_COPY_ALPHA : 0) | (IsSixteenBit(layout) ? cmsFLAGS_NOOPTIMIZE : 0);
        // Without an sRGB profile the transform stays null and takes the same way out as a failed
        // one.
        if (to)
            handles->transform.reset(cmsCreateTransformTHR(context, from.get(), format, to.get(), format, lcmsIntent, flags));
        if (!handles->transform)
        {
            refusal = "Little CMS cannot convert from its ICC profile";
            return nullptr;
        }
        // Plain `new`, because make_shared cannot reach the private constructor. The shared_ptr
        // made here is also what lets For call shared_from_this.
        return std::shared_ptr<const ColourTransform>(new ColourTransform(std::move(handles), layout, source, intent));
    }

    std::shared_ptr<const ColourTransform> ColourTransform::For(PixelLayout other) const
    {
        if (other == layout)
            return shared_from_this();
        // The reason is dropped: a caller of For sees only null when the other layout cannot be
        // converted.
        std::string refusal;
        return ToSRGB(source, other, intent, refusal);
    }

    const std::vector<std::uint8_t>& ColourTransform::SRGBProfile()
    {
        // Built on the first call, once even if several threads make it together; later calls
        // return the same bytes.
        static const std::vector<std::uint8_t> bytes = [] {
            const Context context = MakeContext();
            const Profile profile(context ? cmsCreate_sRGBProfileTHR(context.get()) : nullptr);
            return ProfileBytes(profile.get());
        }();
        return bytes;
    }

    void ColourTransform::Apply(std::uint8_t* pixels, const ImageSize& size, unsigned int threads) const
    {
        constexpr std::uint64_t bandRows = 32;
        const std::size_t rowBytes = static_cast<std::size_t>(size.width * BytesPerPixel(layout));
        // Rounded up, so a short last band counts: 100 rows make 4 bands, the last of 4 rows.
        const std::uint64_t bands = (size.height + bandRows - 1) / bandRows;
        if (bands == 0 || size.width == 0 || size.width > std::numeric_limits<cmsUInt32Number>::max())
            return;
        // Each thread's band buffer is taken here, so the threads themselves allocate nothing.
        const std::uint64_t wanted = std::min<std::uint64_t>(std::max(1u, threads), bands);
        // No more buffers than bands: 100 rows on 8 threads take 4, and a thread count of 0 is
        // treated as 1.
        std::vector<std::vector<std::uint8_t>> buffers(static_cast<std::size_t>(wanted), std::vector<std::uint8_t>(rowBytes * bandRows));
        std::atomic<std::uint64_t> next{0};
        const auto work = [&](std::vector<std::uint8_t>& converted) {
            // The atomic increment gives each band to one thread only, and bands share no rows, so
            // they may finish in any order. A thread stops at the first number past the last band.
            for (std::uint64_t band; (band = next++) < bands;)
            {
                const std::uint64_t first = band * bandRows, rows = std::min(bandRows, size.height - first);
                std::uint8_t* at = pixels + first * rowBytes;
                // Source and target strides are both one packed row; the two zeros are plane
                // strides, which interleaved pixels do not use.
                cmsDoTransformLineStride(handles->transform.get(), at, converted.data(), static_cast<cmsUInt32Number>(size.width),
                                         static_cast<cmsUInt32Number>(rows), static_cast<cmsUInt32Number>(rowBytes),
                                         static_cast<cmsUInt32Number>(rowBytes), 0, 0);
                // Copies just this band's rows: after a short band the rest of the buffer may
                // still hold rows of an earlier one.
                std::memcpy(at, converted.data(), rowBytes * rows);
            }
        };
        // Each thread takes a buffer of its own.
        std::atomic<std::size_t> nextBuffer{0};
        // The function must not be called more than buffers.size() times, or the index runs past
        // the buffers. Fewer calls would still do the whole image, since each works until no band
        // is left.
        FanOut(buffers.size(), [&] { work(buffers[nextBuffer++]); });
    }
}
