/*
 * Filters one row of PNG pixels at a time, choosing the filter by a heuristic instead of by trial
 * compression. Filter computes four filtered versions of the row into a shared scratch buffer,
 * scores them and the raw row by the sum of their bytes' magnitudes, and writes the type byte and
 * the lowest-scoring version. Each call overwrites the scratch, so one object must not serve two
 * threads at once.
 */
#include "encoding/png/PNGRowFilter.hpp"

#include <cstring>

namespace HEIC
{
    namespace
    {
        enum FilterType : std::uint8_t
        {
            None = 0,
            Sub = 1,
            Up = 2,
            Average = 3,
            Paeth = 4
        };

        // |byte| read as a signed value: 0..128.
        inline std::uint32_t Magnitude(std::uint8_t value)
        {
            // Negation modulo 256: 255 gives 1, so a difference of -1 weighs as little as +1,
            // while 128 stays 128.
            const std::uint8_t negated = static_cast<std::uint8_t>(0u - value);
            return value < negated ? value : negated;
        }

        std::uint64_t SumOfMagnitudes(const std::uint8_t* bytes, std::size_t count)
        {
            // At up to 128 a byte, a 32-bit sum could wrap from 33,554,432 bytes on.
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < count; ++i)
                sum += Magnitude(bytes[i]);
            return sum;
        }

        inline std::uint8_t PaethPredictor(int left, int up, int upLeft)
        {
            // With p = left + up - upLeft, p - left reduces to up - upLeft. For left 10, up 20,
            // upLeft 12, p is 18, the distances are 8, 2 and 6, and up is returned.
            const int leftDistance = up > upLeft ? up - upLeft : upLeft - up;        // |p - left|
            const int upDistance = left > upLeft ? left - upLeft : upLeft - left;    // |p - up|
            const int diagonal = left + up - 2 * upLeft;
            const int upLeftDistance = diagonal < 0 ? -diagonal : diagonal;          // |p - upLeft|
            // Ties go to left, then up, then upLeft. Decoders break them in this order, so
            // changing it would corrupt the pixels.
            if (leftDistance <= upDistance && leftDistance <= upLeftDistance)
                return static_cast<std::uint8_t>(left);
            return static_cast<std::uint8_t>(upDistance <= upLeftDistance ? up : upLeft);
        }
    }

    PNGRowFilter::PNGRowFilter(std::size_t rowBytes, unsigned pixelBytes)
        : rowBytes(rowBytes), pixelBytes(pixelBytes), zeros(rowBytes, 0), candidates(4 * rowBytes)
    {
    }

    void PNGRowFilter::Filter(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out)
    {
        if (above == nullptr)
            above = zeros.data();
        const std::size_t n = rowBytes;
        // Capped so that the first loop stays inside a row shorter than one pixel.
        const std::size_t bpp = pixelBytes < n ? pixelBytes : n;
        std::uint8_t* const sub = candidates.data();
        std::uint8_t* const up = sub + n;
        std::uint8_t* const average = up + n;
        std::uint8_t* const paeth = average + n;
        // The first pixel has nothing to its left: the predictions see zeros there.
        for (std::size_t i = 0; i < bpp; ++i)
        {
            sub[i] = row[i];
            up[i] = static_cast<std::uint8_t>(row[i] - above[i]);
            average[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
            // With left and upLeft both zero the Paeth predictor always yields the byte above, so
            // this equals Up.
            paeth[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        }
        // Separate loops over independent bytes, so that each can be vectorised.
        for (std::size_t i = bpp; i < n; ++i)
            sub[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        for (std::size_t i = bpp; i < n; ++i)
            up[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        // The sum is an int and keeps its carry: 200 and 100 average to 150, where a byte sum
        // would give 22.
        for (std::size_t i = bpp; i < n; ++i)
            average[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + above[i]) >> 1));
        for (std::size_t i = bpp; i < n; ++i)
            paeth[i] = static_cast<std::uint8_t>(row[i] - PaethPredictor(row[i - bpp], above[i], above[i - bpp]));

        const std::uint8_t* chosen = row;
        std::uint8_t type = None;
        std::uint64_t best = SumOfMagnitudes(row, n);
        const std::uint8_t* const filtered[4] = {sub, up, average, paeth};
        for (std::uint8_t t = Sub; t <= Paeth; ++t)
        {
            const std::uint64_t sum = SumOfMagnitudes(filtered[t - 1], n);
            // Strictly less, so a tie keeps the earlier type, and an all-zero row stays at None.
            if (sum < best)
            {
                best = sum;
                type = t;
                chosen = filtered[t - 1];
            }
        }
        out[0] = type;
        // The output needs one byte more than the row and must not overlap it, as the chosen bytes
        // may be the row's own.
        std::memcpy(out + 1, chosen, n);
    }
}
