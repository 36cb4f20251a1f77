// Owner of one libjpeg compression object, its error manager and the buffer of its memory
// destination.
//
// libjpeg reports a fatal error by calling the error manager's error_exit, which must not
// return. Throwing from there would unwind through libjpeg's C frames, so error_exit jumps
// back (longjmp) to the stage that is under way instead. Each stage is a member function that
// arms the jump buffer itself and keeps no C++ object with a destructor alive across libjpeg
// calls, so the jump skips no destructor; it then reports failure by returning false. The
// destructor destroys the compression object and frees the destination's buffer on every path.
#ifndef TESSALUME_ENCODING_JPEG_JPEGCOMPRESSION_HPP
#define TESSALUME_ENCODING_JPEG_JPEGCOMPRESSION_HPP

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>

#include "encoding/jpeg/CoefficientRows.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    class JPEGCompression
    {
    public:
        JPEGCompression();
        ~JPEGCompression();
        JPEGCompression(const JPEGCompression&) = delete;
        JPEGCompression& operator=(const JPEGCompression&) = delete;

        // Stages, in this order; each returns false when libjpeg raised a fatal error.
        // Creates the compression object and describes the input pixels: three samples a
        // pixel, or one for JCS_GRAYSCALE.
        bool Create(std::uint64_t width, std::uint64_t height, J_COLOR_SPACE inputColorSpace);
        // Applies the defaults and the quality, starts compressing into memory (writing the
        // JFIF header), then writes the ICC profile as APP2 segments and the EXIF block as one
        // APP1 segment, then the XMP packet as another APP1 segment, each only when not empty.
        // A profile too long for the 255 segments that its numbering allows, and a packet
        // longer than Limits::MaxXMPPacketSize, fail as well.
        bool Start(unsigned int quality, const std::vector<std::uint8_t>& iccProfile, const std::vector<std::uint8_t>& exifData,
                   const std::vector<std::uint8_t>& xmpPacket = {});
        // After Start: one more segment (an APPn marker) with these bytes after its length,
        // which must fit (at most MaxSegmentPayload).
        static constexpr std::size_t MaxSegmentPayload = 65533;
        bool WriteSegment(int marker, const std::vector<std::uint8_t>& bytes);
        // Hands the rows of 3-byte pixels (1-byte ones for JCS_GRAYSCALE) to libjpeg one by
        // one, straight from the caller's.
        bool WriteScanlines(const PlaneView& pixels);
        // Instead: before Start, asks for 4:2:0 planes (YCbCr input only); after it, hands
        // them over an iMCU row at a time: Y of width x height, Cb and Cr of
        // ceil(width / 2) x ceil(height / 2). libjpeg's own downsampling turns a
        // 2x2 block of one chroma value into that value, and its edge padding repeats the last
        // row and column, which is what these rows are padded with: the file is the one that
        // WriteScanlines makes of the same pixels in 4:4:4 with one chroma value a block.
        // Counts the scanlines as WriteScanlines would.
        void UseRawPlanes() { rawPlanes = true; }
        // Before the rows are written: asks `rowsReady` (the number of top rows needed, in
        // steps of an iMCU row) before reading them; it waits until they are there, or
        // answers false, which ends the writing as a failure.
        void WaitForRows(const std::function<bool(std::uint64_t rows)>* rowsReady) { this->rowsReady = rowsReady; }
        // Before the rows are written: tells `rowsDone` how many top rows libjpeg has taken
        // in, an iMCU row at a time, so that their memory may go while the rest is written.
        void ReleaseRowsAsWritten(const std::function<void(std::uint64_t rows)>* rowsDone) { this->rowsDone = rowsDone; }
        bool WriteRawPlanes(const PictureView& planes);
        // Instead of rows: before Start, has the file made of quantized coefficients (of
        // YCbCr 4:2:0 input), which Finish then asks `source` for, an iMCU row at a time from
        // the top, and only entropy-codes.
        void TakeCoefficients(CoefficientRows* source) { coefficients = source; }
        // Instead of a file, with raw planes: before Start, keeps the quantized coefficients
        // of the rows written, which KeptRows then points to; Finish is not called. libjpeg
        // keeps them whole when a file takes several scans, and its first progressive scan,
        // of the DC coefficients alone, is then all that it entropy-codes of them. The
        // coefficients are those of the one-scan file: the scans differ only in the coding.
        void KeepCoefficients() { keepCoefficients = true; }
        // After WriteRawPlanes: each component's rows of blocks, padded to whole MCUs, and
        // the blocks in a row; false when libjpeg raised an error or kept other arrays than
        // one a component.
        bool KeptRows(std::vector<JBLOCKROW> (&rows)[CoefficientRows::Components], JDIMENSION (&blocksPerRow)[CoefficientRows::Components]);
        bool Finish();
        // Releases the compression object; the compressed bytes stay until destruction.
        void Destroy();

        unsigned long ScanlineCalls() const { return scanlineCalls; }
        const unsigned char* Data() const { return buffer; }
        unsigned long Size() const { return bufferSize; }

    private:
        struct ErrorManager
        {
            jpeg_error_mgr library;  // first, so libjpeg's pointer to it is a pointer to this
            std::jmp_buf jumpBuffer;
        };

        [[noreturn]] static void JumpBackOnError(j_common_ptr info);
        static void DiscardMessage(j_common_ptr info);
        static boolean GrowBuffer(j_compress_ptr info);
        // libjpeg's access to the coefficient arrays that it is given, which are `source`'s.
        static JBLOCKARRAY AccessCoefficients(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION first, JDIMENSION count, boolean writable);
        // libjpeg's request for a coefficient array, noted.
        static jvirt_barray_ptr KeepArray(j_common_ptr info, int pool, boolean preZero, JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess);
        jvirt_barray_ptr Handle(int component) { return reinterpret_cast<jvirt_barray_ptr>(&handles[component]); }

        jpeg_compress_struct info;
        ErrorManager errors;
        bool created = false;
        // The memory destination's buffer. libjpeg moves it to a larger allocation as the file
        // grows but tells its owner only when compression finishes; GrowBuffer keeps this
        // pointer on the live allocation, so that an error part-way frees the right one.
        unsigned char* buffer = nullptr;
        unsigned long bufferSize = 0;
        std::size_t bufferCapacity = 0;
        boolean (*libraryGrowBuffer)(j_compress_ptr) = nullptr;
        unsigned long scanlineCalls = 0;
        bool rawPlanes = false;
        const std::function<bool(std::uint64_t)>* rowsReady = nullptr;
        const std::function<void(std::uint64_t)>* rowsDone = nullptr;
        std::uint64_t rowsReported = 0;  // the most that rowsDone was told
        // Tells rowsDone that `rows` top rows (of `rowBytes` bytes each) are taken in, once
        // enough have come since the last time, and always the last.
        void ReportRowsDone(std::uint64_t rows, std::uint64_t rowBytes);
        CoefficientRows* coefficients = nullptr;
        // Their addresses name the coefficient arrays to libjpeg, which only hands them back.
        char handles[CoefficientRows::Components] = {};
        jvirt_barray_ptr arrays[CoefficientRows::Components] = {};  // libjpeg keeps a pointer to them
        JBLOCKARRAY (*libraryAccess)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
        bool keepCoefficients = false;
        jvirt_barray_ptr (*libraryRequest)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION) = nullptr;
        jvirt_barray_ptr kept[CoefficientRows::Components] = {};
        JDIMENSION keptRows[CoefficientRows::Components] = {};
        JDIMENSION keptWidth[CoefficientRows::Components] = {};
        int keptArrays = 0;
    };
}

#endif
