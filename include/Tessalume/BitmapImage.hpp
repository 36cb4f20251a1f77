// The pixel canvas on which the tiles of one image are composed and turned upright.
#ifndef TESSALUME_BITMAPIMAGE_HPP
#define TESSALUME_BITMAPIMAGE_HPP

#include <cstdint>
#include <vector>

#include "Object.hpp"
#include "Types.hpp"

namespace HEIC
{
    class TESSALUME_EXPORT BitmapImage : public Ovrin::PIMPL::Object<BitmapImage>
    {
    public:
        BitmapImage();
        explicit BitmapImage(ImageSize size);
        BitmapImage(const BitmapImage& other);
        BitmapImage(BitmapImage&& other) noexcept;
        BitmapImage& operator=(const BitmapImage& other);
        BitmapImage& operator=(BitmapImage&& other) noexcept;
        ~BitmapImage() override;

        ImageSize GetDimensions() const;
        const std::vector<std::uint8_t>& GetData() const;

        // Places the tiles row by row, left to right, cutting them at the right and bottom edges.
        void WriteTiles(const std::vector<Tile>& tiles);

        void Rotate90DegreesCW();
        void Rotate180DegreesCW();
        void Rotate270DegreesCW();
        void Rotate90DegreesCCW();
        void Rotate180DegreesCCW();
        void Rotate270DegreesCCW();

    private:
        friend class Ovrin::PIMPL::Object<BitmapImage>;
        class IMPL;
    };
}

#endif
