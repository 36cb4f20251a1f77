// What every colour profile that the library makes must be: one Little CMS reads as RGB, with
// the fixed date it is stamped with (so that outputs embedding it are the same on every run).
#ifndef TESSALUME_TEST_MADEPROFILES_HPP
#define TESSALUME_TEST_MADEPROFILES_HPP

#include <cstdint>
#include <ctime>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

namespace TessalumeTest
{
    inline void ExpectMadeProfile(const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_GT(bytes.size(), 128u);
        cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
        struct tm made = {};
        EXPECT_TRUE(cmsGetHeaderCreationDateTime(profile, &made));
        EXPECT_EQ(made.tm_year + 1900, 2026);
        EXPECT_EQ(made.tm_mon + 1, 1);
        EXPECT_EQ(made.tm_mday, 1);
        EXPECT_EQ(made.tm_hour + made.tm_min + made.tm_sec, 0);
        cmsCloseProfile(profile);
    }
}

#endif
