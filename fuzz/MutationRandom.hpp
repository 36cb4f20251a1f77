// The structure-aware mutator's source of choices: one generator seeded by libFuzzer per
// mutation (so a mutation can be replayed from its seed), and the values that break sizes,
// counts and offsets most often: 0, 1, powers of two and their neighbours, the ends of every
// field width, and the value at hand moved a little.
#ifndef TESSALUME_FUZZ_MUTATIONRANDOM_HPP
#define TESSALUME_FUZZ_MUTATIONRANDOM_HPP

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

class MutationRandom
{
public:
    explicit MutationRandom(unsigned seed) : engine(seed) {}

    // 0 <= value < bound (0 for a bound of 0).
    std::size_t Below(std::size_t bound)
    {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine);
    }
    // True with probability 1/n.
    bool OneIn(std::size_t n) { return Below(n) == 0; }
    std::uint32_t Bits32() { return static_cast<std::uint32_t>(engine()); }

    template <typename T>
    const T& Pick(const std::vector<T>& values)
    {
        return values[Below(values.size())];
    }

    // A value for a size, count or offset field, often related to the one it replaces.
    std::uint32_t Interesting32(std::uint32_t current)
    {
        static const std::vector<std::uint32_t> values = {
            0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 63, 64, 65, 127, 128, 255, 256, 511, 512, 1023, 1024,
            4095, 4096, 8192, 16383, 16384, 23170, 32767, 32768, 65535, 65536, 0x7FFFFFFF, 0x80000000,
            0xFFFFFFFE, 0xFFFFFFFF};
        switch (Below(6))
        {
        case 0: return current + 1;
        case 1: return current - 1;
        case 2: return current * 2;
        case 3: return current / 2;
        case 4: return Bits32() >> Below(32);
        default: return Pick(values);
        }
    }
    std::int32_t InterestingSigned(std::int32_t current)
    {
        static const std::vector<std::int32_t> values = {0, 1, -1, 2, -2, 16, -16, 255, -256, 32767, -32768,
                                                         65535, 0x7FFFFFFF, -0x7FFFFFFF - 1};
        if (OneIn(2))
            return Pick(values);
        return static_cast<std::int32_t>(Interesting32(static_cast<std::uint32_t>(current)));
    }

private:
    std::mt19937 engine;
};

#endif
