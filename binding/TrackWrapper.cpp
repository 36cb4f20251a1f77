// The tracks of a file (bursts, animations, AVIF sequences): TrackInfo and TrackSample, plain
// values read through getters, a list of samples, and File's queries that make them.
#include <vector>

#include <Tessalume/Error.hpp>
#include <Tessalume/File.hpp>
#include <Tessalume/Tracks.hpp>

#include "Frame.hpp"
#include "VectorOperations.hpp"

using namespace Tessalink;
using HEIC::File;
using HEIC::TrackInfo;
using HEIC::TrackSample;
using TrackSamples = std::vector<TrackSample>;

namespace
{
    // GetTracks describes every track: one is found by its ID among them.
    TrackInfo TrackOf(const File& file, unsigned int trackID)
    {
        // Walks the list that GetTracks builds, which lives until the loop ends. Returning track
        // copies the entry, so the result stays valid after the list is gone.
        for (TrackInfo& track : file.GetTracks())
            if (track.trackID == trackID)
                return track;
        // An unknown ID ends here as an exception, never as a blank TrackInfo, so
        // CSharp_File_GetTrack makes no object for it.
        throw HEIC::Error(HEIC::ErrorCode::NoSuchItem, "No track " + std::to_string(trackID));
    }
}

TESSALINK_EXPORT void* CSharp_File_GetTrackIDs(void* self)
{
    return Guard([&]() -> void* {
        auto* ids = new std::vector<unsigned int>();
        // The IDs keep the order of GetTracks. A file without tracks gives an empty list, not
        // null.
        for (const TrackInfo& track : ObjectAt<File>(self).GetTracks())
            ids->push_back(track.trackID);
        return ids;
    });
}

TESSALINK_EXPORT void* CSharp_File_GetTrack(void* self, unsigned int trackID)
{
    // The caller owns this heap copy, which doesn't depend on the File, and gives it back through
    // CSharp_delete_TrackInfo.
    return Guard([&]() -> void* { return new TrackInfo(TrackOf(ObjectAt<File>(self), trackID)); });
}

TESSALINK_EXPORT unsigned int CSharp_File_GetMainPictureTrackID(void* self)
{
    return Guard([&] { return ObjectAt<File>(self).GetMainPictureTrackID(); });
}

TESSALINK_EXPORT void* CSharp_File_GetTrackSamples(void* self, unsigned int trackID)
{
    // One heap vector holds all the samples of the track. The caller owns the vector, not its
    // elements, and frees it with CSharp_delete_TrackSampleList.
    return Guard([&]() -> void* { return new TrackSamples(ObjectAt<File>(self).GetTrackSamples(trackID)); });
}

TESSALINK_EXPORT unsigned int CSharp_TrackInfo_GetTrackID(void* self)
{
    return Guard([&] { return ObjectAt<TrackInfo>(self).trackID; });
}

TESSALINK_EXPORT void* CSharp_TrackInfo_GetHandler(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<TrackInfo>(self).handler); });
}

TESSALINK_EXPORT void* CSharp_TrackInfo_GetCodec(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<TrackInfo>(self).codec); });
}

TESSALINK_EXPORT unsigned long long CSharp_TrackInfo_GetSampleCount(void* self)
{
    return Guard([&]() -> unsigned long long { return ObjectAt<TrackInfo>(self).sampleCount; });
}

TESSALINK_EXPORT void* CSharp_TrackInfo_GetSize(void* self)
{
    // Hands out a new ImageSize that the caller owns and that outlives the TrackInfo.
    // CSharp_Tile_GetSize differs: its pointer leads into the tile itself.
    return Guard([&]() -> void* { return new HEIC::ImageSize(ObjectAt<TrackInfo>(self).size); });
}

TESSALINK_EXPORT unsigned int CSharp_TrackInfo_GetTimescale(void* self)
{
    return Guard([&]() -> unsigned int { return ObjectAt<TrackInfo>(self).timescale; });
}

TESSALINK_EXPORT unsigned long long CSharp_TrackInfo_GetDuration(void* self)
{
    return Guard([&]() -> unsigned long long { return ObjectAt<TrackInfo>(self).duration; });
}

TESSALINK_EXPORT double CSharp_TrackInfo_GetFrameRate(void* self)
{
    return Guard([&] { return ObjectAt<TrackInfo>(self).frameRate; });
}

TESSALINK_EXPORT long long CSharp_TrackInfo_GetEditStart(void* self)
{
    return Guard([&]() -> long long { return ObjectAt<TrackInfo>(self).editStart; });
}

TESSALINK_EXPORT void* CSharp_TrackInfo_GetProblem(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<TrackInfo>(self).problem); });
}

TESSALINK_EXPORT void CSharp_delete_TrackInfo(void* self)
{
    delete static_cast<TrackInfo*>(self);
}

TESSALINK_EXPORT unsigned int CSharp_TrackSampleList_size(void* self)
{
    return GuardContainer([&] { return static_cast<unsigned int>(ObjectAt<TrackSamples>(self).size()); });
}

TESSALINK_EXPORT void* CSharp_TrackSampleList_getitem(void* self, int index)
{
    // At checks the index first: with 3 samples, 0 to 2 pass, while -1 and 3 throw
    // std::out_of_range. The result points into the vector's own storage, so it is valid only
    // while the list exists. The const_cast merely undoes the const that At adds; the vector
    // itself isn't const.
    return GuardContainer([&]() -> void* { return const_cast<TrackSample*>(&Vectors::At(ObjectAt<TrackSamples>(self), index)); });
}

TESSALINK_EXPORT void CSharp_delete_TrackSampleList(void* self)
{
    // Destroys the samples together with the vector, so every pointer obtained from
    // CSharp_TrackSampleList_getitem dangles afterwards.
    delete static_cast<TrackSamples*>(self);
}

TESSALINK_EXPORT unsigned long long CSharp_TrackSample_GetOffset(void* self)
{
    return Guard([&]() -> unsigned long long { return ObjectAt<TrackSample>(self).offset; });
}

TESSALINK_EXPORT unsigned int CSharp_TrackSample_GetSize(void* self)
{
    return Guard([&]() -> unsigned int { return ObjectAt<TrackSample>(self).size; });
}

TESSALINK_EXPORT long long CSharp_TrackSample_GetDecodingTime(void* self)
{
    // The time crosses as a signed number, so a negative value keeps its sign.
    return Guard([&]() -> long long { return ObjectAt<TrackSample>(self).decodingTime; });
}

TESSALINK_EXPORT long long CSharp_TrackSample_GetCompositionTime(void* self)
{
    return Guard([&]() -> long long { return ObjectAt<TrackSample>(self).compositionTime; });
}

TESSALINK_EXPORT unsigned int CSharp_TrackSample_IsSync(void* self)
{
    return Guard([&] { return FromBool(ObjectAt<TrackSample>(self).sync); });
}

TESSALINK_EXPORT void CSharp_delete_TrackSample(void* self)
{
    // Fits only a sample allocated by itself with new. A pointer from
    // CSharp_TrackSampleList_getitem must not come here: it lies inside the vector's block, which
    // the list frees as a whole.
    delete static_cast<TrackSample*>(self);
}
