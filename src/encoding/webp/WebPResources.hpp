// Owners of libwebp's objects, each released on every path: the picture, the memory writer
// that collects the encoded bytes, the mux and the bytes it assembles.
#ifndef TESSALUME_ENCODING_WEBP_WEBPRESOURCES_HPP
#define TESSALUME_ENCODING_WEBP_WEBPRESOURCES_HPP

#include <webp/encode.h>
#include <webp/mux.h>

namespace HEIC
{
    struct OwnedWebPPicture
    {
        WebPPicture picture;
        bool ready = false;

        OwnedWebPPicture() { ready = WebPPictureInit(&picture) != 0; }
        ~OwnedWebPPicture() { WebPPictureFree(&picture); }
        // Not copyable: a copy would hold the same buffer pointers, and both destructors would
        // free them.
        OwnedWebPPicture(const OwnedWebPPicture&) = delete;
        OwnedWebPPicture& operator=(const OwnedWebPPicture&) = delete;
    };

    struct OwnedWebPWriter
    {
        WebPMemoryWriter writer;

        OwnedWebPWriter() { WebPMemoryWriterInit(&writer); }
        // WebPMemoryWriterInit leaves the writer empty, so clearing is valid even when encoding
        // stopped before a byte was written.
        ~OwnedWebPWriter() { WebPMemoryWriterClear(&writer); }
        OwnedWebPWriter(const OwnedWebPWriter&) = delete;
        OwnedWebPWriter& operator=(const OwnedWebPWriter&) = delete;
    };

    struct OwnedWebPMux
    {
        // Null when libwebpmux cannot allocate it, so test it before use; WebPMuxDelete accepts
        // null.
        WebPMux* mux = WebPMuxNew();

        ~OwnedWebPMux() { WebPMuxDelete(mux); }
        OwnedWebPMux() = default;
        OwnedWebPMux(const OwnedWebPMux&) = delete;
        OwnedWebPMux& operator=(const OwnedWebPMux&) = delete;
    };

    struct OwnedWebPData
    {
        WebPData data;

        // Starts as null with size 0, so the destructor has nothing to free if no file was
        // assembled. Once assembled, the bytes live only as long as this object.
        OwnedWebPData() { WebPDataInit(&data); }
        ~OwnedWebPData() { WebPDataClear(&data); }
        OwnedWebPData(const OwnedWebPData&) = delete;
        OwnedWebPData& operator=(const OwnedWebPData&) = delete;
    };
}

#endif
