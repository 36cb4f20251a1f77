#include "encoding/jpeg/JPEGCompression.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <jerror.h>

#include "Tessalume/Limits.hpp"

namespace HEIC
{
    namespace
    {
        // An ICC profile goes into APP2 segments of at most this many profile bytes each, so
        // that with its 14-byte header every segment stays within JPEG's 65533 data bytes.
        constexpr std::size_t ICCBytesPerSegment = 65519;
        constexpr std::size_t MaxICCSegments = 255;  // sequence number and count are single bytes
        const char ICCSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0'};
        const char XMPSignature[29] = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e',
                                       '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '0', '/', '\0'};
        constexpr std::size_t MaxXMPPacketSize = Limits::MaxXMPPacketSize;
        static_assert(Limits::MaxXMPPacketSize + sizeof(XMPSignature) == Limits::MaxEXIFSize, "an XMP segment holds as much as an EXIF one");

        static_assert(Limits::MaxICCProfileSize == MaxICCSegments * ICCBytesPerSegment, "ICC profile limit and segment layout disagree");

        // Rows taken in are reported for release once they hold about this many bytes: each
        // release is a system call that stops every core running the conversion's threads
        // (their address translations are flushed), so one an iMCU row cost more than the
        // few megabytes it saves at the peak.
        constexpr std::uint64_t ReleaseBatchBytes = 1u << 20;
    }

    void JPEGCompression::ReportRowsDone(std::uint64_t rows, std::uint64_t rowBytes)
    {
        if (rowsDone == nullptr || rows <= rowsReported)
            return;
        if (rows < info.image_height && (rows - rowsReported) * rowBytes < ReleaseBatchBytes)
            return;
        rowsReported = rows;
        (*rowsDone)(rows);
    }

    JPEGCompression::JPEGCompression()
    {
        std::memset(&info, 0, sizeof(info));
        std::memset(&errors, 0, sizeof(errors));
        info.err = jpeg_std_error(&errors.library);
        errors.library.error_exit = JumpBackOnError;
        errors.library.output_message = DiscardMessage;  // warnings and traces go nowhere
        info.client_data = this;
    }

    JPEGCompression::~JPEGCompression()
    {
        Destroy();
        std::free(buffer);  // the memory destination allocates with malloc
    }

    void JPEGCompression::JumpBackOnError(j_common_ptr common)
    {
        std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->jumpBuffer, 1);
    }

    void JPEGCompression::DiscardMessage(j_common_ptr)
    {
    }

    boolean JPEGCompression::GrowBuffer(j_compress_ptr compress)
    {
        JPEGCompression& self = *static_cast<JPEGCompression*>(compress->client_data);
        // On failure libjpeg raises its error before it frees the old buffer, which then stays
        // the live one. On success the old contents sit at the start of the new buffer and
        // writing continues right after them.
        const boolean result = self.libraryGrowBuffer(compress);
        self.buffer = compress->dest->next_output_byte - self.bufferCapacity;
        self.bufferCapacity += compress->dest->free_in_buffer;
        return result;
    }

    JBLOCKARRAY JPEGCompression::AccessCoefficients(j_common_ptr common, jvirt_barray_ptr array, JDIMENSION first, JDIMENSION count, boolean writable)
    {
        JPEGCompression& self = *static_cast<JPEGCompression*>(common->client_data);
        for (int component = 0; component < CoefficientRows::Components; ++component)
            if (array == self.Handle(component))
            {
                JBLOCKARRAY rows = self.coefficients->Rows(component, first, count);
                if (rows == nullptr)
                    ERREXIT(common, JERR_BAD_VIRTUAL_ACCESS);
                return rows;
            }
        return self.libraryAccess(common, array, first, count, writable);
    }

    jvirt_barray_ptr JPEGCompression::KeepArray(j_common_ptr common, int pool, boolean preZero, JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess)
    {
        JPEGCompression& self = *static_cast<JPEGCompression*>(common->client_data);
        const jvirt_barray_ptr array = self.libraryRequest(common, pool, preZero, blocksPerRow, rows, maxAccess);
        if (self.keptArrays < CoefficientRows::Components)
        {
            self.kept[self.keptArrays] = array;
            self.keptRows[self.keptArrays] = rows;
            self.keptWidth[self.keptArrays] = blocksPerRow;
        }
        ++self.keptArrays;
        return array;
    }

    bool JPEGCompression::KeptRows(std::vector<JBLOCKROW> (&rows)[CoefficientRows::Components], JDIMENSION (&blocksPerRow)[CoefficientRows::Components])
    {
        std::copy(keptWidth, keptWidth + CoefficientRows::Components, blocksPerRow);
        for (std::vector<JBLOCKROW>& component : rows)
            component.clear();
        if (keptArrays != CoefficientRows::Components)
            return false;
        for (int component = 0; component < CoefficientRows::Components; ++component)
            rows[component].resize(keptRows[component]);
        if (setjmp(errors.jumpBuffer) != 0)
        {
            return false;
        }
        for (int component = 0; component < CoefficientRows::Components; ++component)
            for (JDIMENSION row = 0; row < keptRows[component]; ++row)
                rows[component][row] = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), kept[component], row, 1, FALSE)[0];
        return true;
    }

    bool JPEGCompression::Create(std::uint64_t width, std::uint64_t height, J_COLOR_SPACE inputColorSpace)
    {
        if (setjmp(errors.jumpBuffer) != 0)
        {
            return false;
        }
        // A partly created object is safe to destroy: creation clears it before allocating.
        created = true;
        jpeg_create_compress(&info);
        if (width > std::numeric_limits<JDIMENSION>::max() || height > std::numeric_limits<JDIMENSION>::max())
        {
            // Would be cut short in libjpeg's own fields; refuse it as libjpeg refuses sizes
            // above its limit.
            ERREXIT1(&info, JERR_IMAGE_TOO_BIG, JPEG_MAX_DIMENSION);
        }
        info.image_width = static_cast<JDIMENSION>(width);
        info.image_height = static_cast<JDIMENSION>(height);
        info.input_components = inputColorSpace == JCS_GRAYSCALE ? 1 : 3;
        info.in_color_space = inputColorSpace;
        return true;
    }

    bool JPEGCompression::Start(unsigned int quality, const std::vector<std::uint8_t>& iccProfile, const std::vector<std::uint8_t>& exifData,
                                const std::vector<std::uint8_t>& xmpPacket)
    {
        if (setjmp(errors.jumpBuffer) != 0)
        {
            return false;
        }
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, static_cast<int>(quality), FALSE);
        if (rawPlanes)
        {
            info.raw_data_in = TRUE;
        }
        if (keepCoefficients)
        {
            jpeg_simple_progression(&info);
            // In memory whatever the environment asks for: the caller holds few at once.
            info.mem->max_memory_to_use = 0;
            libraryRequest = info.mem->request_virt_barray;
            info.mem->request_virt_barray = KeepArray;
        }

        jpeg_mem_dest(&info, &buffer, &bufferSize);
        bufferCapacity = info.dest->free_in_buffer;
        libraryGrowBuffer = info.dest->empty_output_buffer;
        info.dest->empty_output_buffer = GrowBuffer;

        if (coefficients != nullptr)
        {
            libraryAccess = info.mem->access_virt_barray;
            info.mem->access_virt_barray = AccessCoefficients;
            for (int component = 0; component < CoefficientRows::Components; ++component)
                arrays[component] = Handle(component);
            // Writes the same header as jpeg_start_compress, with every table.
            jpeg_write_coefficients(&info, arrays);
        }
        else
            jpeg_start_compress(&info, TRUE);

        const std::size_t iccSegments = (iccProfile.size() + ICCBytesPerSegment - 1) / ICCBytesPerSegment;
        if (iccSegments > MaxICCSegments)
        {
            return false;
        }
        for (std::size_t segment = 0; segment < iccSegments; ++segment)
        {
            const std::size_t offset = segment * ICCBytesPerSegment;
            const std::size_t pieceSize = std::min(ICCBytesPerSegment, iccProfile.size() - offset);
            jpeg_write_m_header(&info, JPEG_APP0 + 2, static_cast<unsigned int>(sizeof(ICCSignature) + 2 + pieceSize));
            for (char c : ICCSignature)
            {
                jpeg_write_m_byte(&info, c);
            }
            jpeg_write_m_byte(&info, static_cast<int>(segment + 1));
            jpeg_write_m_byte(&info, static_cast<int>(iccSegments));
            const std::uint8_t* piece = iccProfile.data() + offset;
            for (std::size_t i = 0; i < pieceSize; ++i)
            {
                jpeg_write_m_byte(&info, piece[i]);
            }
        }

        if (!exifData.empty())
        {
            // Longer blocks than one segment holds are refused by libjpeg itself. The length
            // handed on is clamped so that it cannot wrap around to a size that fits.
            const unsigned int length = static_cast<unsigned int>(std::min<std::size_t>(exifData.size(), std::numeric_limits<unsigned int>::max()));
            jpeg_write_marker(&info, JPEG_APP0 + 1, exifData.data(), length);
        }

        if (!xmpPacket.empty())
        {
            // The packet follows its namespace as identifier, in an APP1 segment of its own.
            if (xmpPacket.size() > MaxXMPPacketSize)
            {
                return false;
            }
            jpeg_write_m_header(&info, JPEG_APP0 + 1, static_cast<unsigned int>(sizeof(XMPSignature) + xmpPacket.size()));
            for (char c : XMPSignature)
            {
                jpeg_write_m_byte(&info, c);
            }
            for (std::uint8_t byte : xmpPacket)
            {
                jpeg_write_m_byte(&info, byte);
            }
        }
        return true;
    }

    bool JPEGCompression::WriteSegment(int marker, const std::vector<std::uint8_t>& bytes)
    {
        if (setjmp(errors.jumpBuffer) != 0)
        {
            return false;
        }
        if (bytes.size() > MaxSegmentPayload)
        {
            return false;
        }
        jpeg_write_marker(&info, marker, bytes.data(), static_cast<unsigned int>(bytes.size()));
        return true;
    }

    bool JPEGCompression::WriteScanlines(const PlaneView& pixels)
    {
        if (setjmp(errors.jumpBuffer) != 0)
        {
            return false;
        }
        JDIMENSION ready = rowsReady != nullptr ? 0 : info.image_height;
        while (info.next_scanline < info.image_height)
        {
            if (info.next_scanline >= ready)
            {
                ready = std::min<JDIMENSION>(info.image_height, info.next_scanline + 2 * DCTSIZE);
                if (!(*rowsReady)(ready))
                {
                    return false;
                }
            }
            // libjpeg only reads the rows it is given.
            JSAMPROW row = const_cast<std::uint8_t*>(pixels.Row(info.next_scanline));
            jpeg_write_scanlines(&info, &row, 1);
            ++scanlineCalls;
            // libjpeg keeps its own copy of the rows it still needs.
            if (info.next_scanline % (2 * DCTSIZE) == 0 || info.next_scanline == info.image_height)
                ReportRowsDone(info.next_scanline, static_cast<std::uint64_t>(info.image_width) * static_cast<unsigned>(info.input_components));
        }
        return true;
    }

    namespace
    {
        // Row `row` (or the last one, past the end) of a plane, repeated out to `paddedWidth`.
        void CopyPaddedRow(const PlaneView& plane, JDIMENSION width, JDIMENSION height, JDIMENSION row, JDIMENSION paddedWidth, JSAMPROW to)
        {
            const std::uint8_t* from = plane.Row(std::min(row, height - 1));
            std::memcpy(to, from, width);
            std::memset(to + width, from[width - 1], paddedWidth - width);
        }
    }

    bool JPEGCompression::WriteRawPlanes(const PictureView& planes)
    {
        if (setjmp(errors.jumpBuffer) != 0)
        {
            return false;
        }
        const JDIMENSION width = info.image_width;
        const JDIMENSION height = info.image_height;
        const JDIMENSION chromaWidth = (width + 1) / 2;
        const JDIMENSION chromaHeight = (height + 1) / 2;
        const JDIMENSION lumaPadded = info.comp_info[0].width_in_blocks * DCTSIZE;
        const JDIMENSION chromaPadded = info.comp_info[1].width_in_blocks * DCTSIZE;
        constexpr int LumaRows = 2 * DCTSIZE;  // one iMCU row of 4:2:0
        constexpr int ChromaRows = DCTSIZE;
        // From libjpeg's pool, so that an error part-way frees them with the object.
        JSAMPARRAY rows[3] = {
            (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, lumaPadded, LumaRows),
            (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, chromaPadded, ChromaRows),
            (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, chromaPadded, ChromaRows),
        };
        for (JDIMENSION row = 0; row < height; row += LumaRows)
        {
            if (rowsReady != nullptr && !(*rowsReady)(std::min<JDIMENSION>(height, row + LumaRows)))
            {
                return false;
            }
            for (int i = 0; i < LumaRows; ++i)
            {
                CopyPaddedRow(planes.plane[0], width, height, row + i, lumaPadded, rows[0][i]);
            }
            for (int i = 0; i < ChromaRows; ++i)
            {
                CopyPaddedRow(planes.plane[1], chromaWidth, chromaHeight, row / 2 + i, chromaPadded, rows[1][i]);
                CopyPaddedRow(planes.plane[2], chromaWidth, chromaHeight, row / 2 + i, chromaPadded, rows[2][i]);
            }
            jpeg_write_raw_data(&info, rows, LumaRows);
            // The next iMCU row reads from its own first row on: the last one, which padding
            // repeats, goes only with the last.
            ReportRowsDone(std::min<JDIMENSION>(height, row + LumaRows), width);
        }
        scanlineCalls += height;
        return true;
    }

    bool JPEGCompression::Finish()
    {
        if (setjmp(errors.jumpBuffer) != 0)
        {
            return false;
        }
        jpeg_finish_compress(&info);
        return true;
    }

    void JPEGCompression::Destroy()
    {
        if (created)
        {
            jpeg_destroy_compress(&info);
            created = false;
        }
    }
}
