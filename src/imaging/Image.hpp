// Pixels of a whole image as a canvas keeps them and an encoder reads them: interleaved
// pixels, or 8-bit 4:2:0 planes, which are what the interleaved pixels would be when each 2x2
// block has one chroma value: JPEG's YCbCr, or for RGB the coded samples themselves, which the
// encoder has turned into RGB rows as it reads them (EncoderInput::rows).
#ifndef TESSALUME_IMAGING_IMAGE_HPP
#define TESSALUME_IMAGING_IMAGE_HPP

#include <cstdint>

#include "Tessalume/Types.hpp"
#include "foundation/PictureView.hpp"
#include "foundation/PixelLayout.hpp"

namespace HEIC
{
    // What the samples stand for. The bytes alone do not say: the JPEG writer must be told.
    enum class ColourModel : std::uint8_t
    {
        RGB,
        YCbCr  // full range, as JPEG files hold it
    };

    struct ImageLayout
    {
        ColourModel model = ColourModel::RGB;
        bool planar = false;
        PixelLayout pixels = PixelLayout::RGB8;  // interleaved: the samples of a pixel (YCbCr: as RGB8)
        PictureFormat planes;                    // planar: 8-bit 4:2:0 so far

        static ImageLayout Interleaved(ColourModel model, PixelLayout pixels = PixelLayout::RGB8)
        {
            ImageLayout layout;
            layout.model = model;
            layout.pixels = pixels;
            return layout;
        }
        static ImageLayout Planes420()
        {
            ImageLayout layout;
            layout.model = ColourModel::YCbCr;
            layout.planar = true;
            layout.planes = PictureFormat{ChromaFormat::YUV420, 8};
            return layout;
        }
        static ImageLayout CodedPlanes420()
        {
            ImageLayout layout = Planes420();
            layout.model = ColourModel::RGB;
            return layout;
        }
    };

    struct ImageView
    {
        ImageLayout layout;
        ImageSize size;
        PlaneView pixels;    // interleaved: the rows, top first
        PictureView planes;  // planar

        static ImageView Interleaved(const ImageLayout& layout, const ImageSize& size, const std::uint8_t* pixels)
        {
            ImageView view;
            view.layout = layout;
            view.size = size;
            view.pixels = {pixels, static_cast<std::ptrdiff_t>(size.width * BytesPerPixel(layout.pixels))};
            return view;
        }
    };
}

#endif
