// Owner of one libjpeg decompression object that reads a file in memory only as far as its
// quantized DCT coefficients, and keeps them: the transformed and quantized blocks of a band
// of rows, which another compressor entropy-codes as part of a larger file.
//
// Errors jump back as in JPEGCompression: each stage arms the jump buffer itself and keeps no
// C++ object with a destructor alive across libjpeg calls; the destructor frees everything.
#ifndef TESSALUME_ENCODING_JPEG_JPEGCOEFFICIENTS_HPP
#define TESSALUME_ENCODING_JPEG_JPEGCOEFFICIENTS_HPP

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace HEIC
{
    // The blocks of a file's components, handed out a few rows of blocks at a time; must not
    // throw, as libjpeg's frames are below the call.
    class CoefficientRows
    {
    public:
        virtual ~CoefficientRows() = default;
        // `count` rows of blocks of `component` from block row `first` on, or null when they
        // will never be there (the encoding then fails).
        virtual JBLOCKARRAY Rows(int component, JDIMENSION first, JDIMENSION count) noexcept = 0;
    };

    class JPEGCoefficients
    {
    public:
        static constexpr int Components = 3;

        JPEGCoefficients();
        ~JPEGCoefficients();
        JPEGCoefficients(const JPEGCoefficients&) = delete;
        JPEGCoefficients& operator=(const JPEGCoefficients&) = delete;

        // Reads the coefficients of a three-component file; false when libjpeg raised a
        // fatal error or the file has another number of components. The bytes may go once it
        // returns.
        bool Read(const unsigned char* data, unsigned long size);
        // The rows of blocks of a component, padded to whole MCUs as libjpeg keeps them.
        JBLOCKARRAY Rows(int component, JDIMENSION first) { return rows[component].data() + first; }
        JDIMENSION RowCount(int component) const { return static_cast<JDIMENSION>(rows[component].size()); }

    private:
        struct ErrorManager
        {
            jpeg_error_mgr library;  // first, so libjpeg's pointer to it is a pointer to this
            std::jmp_buf jumpBuffer;
        };

        [[noreturn]] static void JumpBackOnError(j_common_ptr info);
        static void DiscardMessage(j_common_ptr info);

        jpeg_decompress_struct info;
        ErrorManager errors;
        bool created = false;
        std::vector<JBLOCKROW> rows[Components];
    };
}

#endif
