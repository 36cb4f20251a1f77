/*
 * Parses a JPEG held in memory and keeps pointers to its coefficient blocks, without decoding to
 * pixels. The constructor installs error handlers, Read creates the decompressor and fills the row
 * tables, and the destructor releases the memory those tables point into, so the rows are valid
 * only while the object lives.
 */
#include "encoding/jpeg/JPEGCoefficients.hpp"

#include <cstring>

namespace HEIC
{
    JPEGCoefficients::JPEGCoefficients()
    {
        std::memset(&info, 0, sizeof(info));
        std::memset(&errors, 0, sizeof(errors));
        info.err = jpeg_std_error(&errors.library);
        // libjpeg's own handler ends the process; this one returns control to the setjmp in Read.
        errors.library.error_exit = JumpBackOnError;
        errors.library.output_message = DiscardMessage;  // warnings and traces go nowhere
    }

    JPEGCoefficients::~JPEGCoefficients()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }

    void JPEGCoefficients::JumpBackOnError(j_common_ptr common)
    {
        std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->jumpBuffer, 1);
    }

    void JPEGCoefficients::DiscardMessage(j_common_ptr)
    {
    }

    bool JPEGCoefficients::Read(const unsigned char* data, unsigned long size)
    {
        for (std::vector<JBLOCKROW>& component : rows)
            component.clear();
        // Armed in this call, since a jump buffer is no longer valid once the function that set it
        // has returned.
        if (setjmp(errors.jumpBuffer) != 0)
            return false;
        if (!created)
        {
            // A partly created object is safe to destroy: creation clears it before allocating.
            created = true;
            jpeg_create_decompress(&info);
            // Kept in memory whatever the environment asks for: a band is small.
            info.mem->max_memory_to_use = 0;
        }
        jpeg_mem_src(&info, data, size);
        jpeg_read_header(&info, TRUE);
        if (info.num_components != Components)
            return false;
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
        for (int c = 0; c < Components; ++c)
        {
            const jpeg_component_info& component = info.comp_info[c];
            // Rounded up to a multiple of the vertical sampling factor: 5 block rows with factor 2
            // become 6.
            const JDIMENSION height = (component.height_in_blocks + component.v_samp_factor - 1) / component.v_samp_factor * component.v_samp_factor;
            rows[c].resize(height);
            // Only pointers are stored; the blocks stay in libjpeg's memory, so decompression is
            // not finished here, which would release them.
            for (JDIMENSION row = 0; row < height; ++row)
                rows[c][row] = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, FALSE)[0];
        }
        return true;
    }
}
