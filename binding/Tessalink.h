// The flat interface of Tessalink: plain C functions over the classes of Tessalume, in the shape
// that the C# proxies generated from HEIC.i call through P/Invoke.
//
// Objects cross as opaque pointers (void*). A bool crosses as unsigned int (non-zero is true),
// a wide string as null-terminated UTF-16 code units. See README.md for ownership and errors.
#ifndef TESSALINK_H
#define TESSALINK_H

#include <cstdint>

#define TESSALINK_EXPORT extern "C" __attribute__((visibility("default")))

typedef void (*TessalinkExceptionCallback)(const char* message);
typedef void (*TessalinkExceptionArgumentCallback)(const char* message, const char* parameterName);
typedef void* (*TessalinkStringCallback)(const char* text);
typedef void* (*TessalinkWStringCallback)(const std::uint16_t* text);
typedef void (*TessalinkBytesCallback)(const std::uint8_t* data, unsigned long long size);
typedef void (*TessalinkWarningCallback)(int code, const char* text);
// Returns non-zero to stop the conversion (ConversionCancelled).
typedef int (*TessalinkProgressFunction)(double value, const char* text);
typedef void (*TessalinkWork)();
typedef void (*TessalinkLogCallback)(const char* line);

// Registration.
TESSALINK_EXPORT void SWIGRegisterExceptionCallbacks_HEIC(
    TessalinkExceptionCallback applicationException, TessalinkExceptionCallback arithmeticException,
    TessalinkExceptionCallback divideByZeroException, TessalinkExceptionCallback indexOutOfRangeException,
    TessalinkExceptionCallback invalidCastException, TessalinkExceptionCallback invalidOperationException,
    TessalinkExceptionCallback ioException, TessalinkExceptionCallback nullReferenceException,
    TessalinkExceptionCallback outOfMemoryException, TessalinkExceptionCallback overflowException,
    TessalinkExceptionCallback systemException);
TESSALINK_EXPORT void SWIGRegisterExceptionArgumentCallbacks_HEIC(
    TessalinkExceptionArgumentCallback argumentException, TessalinkExceptionArgumentCallback argumentNullException,
    TessalinkExceptionArgumentCallback argumentOutOfRangeException);
TESSALINK_EXPORT void SWIGRegisterStringCallback_HEIC(TessalinkStringCallback callback);
TESSALINK_EXPORT void SWIGRegisterWStringCallback_HEIC(TessalinkWStringCallback callback);

// The HEIC::ErrorCode of the last failure reported on the calling thread through the general
// callbacks; 0 when it was not the library's HEIC::Error, and before any.
TESSALINK_EXPORT int CSharp_GetLastErrorCode();
// That failure's nested causes, outermost first ("what: deeper"), through the string callback;
// empty when it had none.
TESSALINK_EXPORT void* CSharp_GetLastErrorCause();

// Vectors of numbers: Vector_UnsignedInt (unsigned int) and Vector_UnsignedChar (unsigned char).
#define TESSALINK_DECLARE_NUMBER_VECTOR(Name, Element)                                                  \
    TESSALINK_EXPORT void* CSharp_new_##Name##__SWIG_0();                                               \
    TESSALINK_EXPORT void* CSharp_new_##Name##__SWIG_1(void* values);                                   \
    TESSALINK_EXPORT void* CSharp_new_##Name##__SWIG_2(int capacity);                                   \
    TESSALINK_EXPORT void CSharp_##Name##_Clear(void* self);                                            \
    TESSALINK_EXPORT void CSharp_##Name##_Add(void* self, Element value);                               \
    TESSALINK_EXPORT unsigned int CSharp_##Name##_size(void* self);                                     \
    TESSALINK_EXPORT unsigned int CSharp_##Name##_capacity(void* self);                                 \
    TESSALINK_EXPORT void CSharp_##Name##_reserve(void* self, unsigned int n);                          \
    TESSALINK_EXPORT Element CSharp_##Name##_getitemcopy(void* self, int index);                        \
    TESSALINK_EXPORT Element CSharp_##Name##_getitem(void* self, int index);                            \
    TESSALINK_EXPORT void CSharp_##Name##_setitem(void* self, int index, Element value);                \
    TESSALINK_EXPORT void CSharp_##Name##_AddRange(void* self, void* values);                           \
    TESSALINK_EXPORT void* CSharp_##Name##_GetRange(void* self, int index, int count);                  \
    TESSALINK_EXPORT void CSharp_##Name##_Insert(void* self, int index, Element value);                 \
    TESSALINK_EXPORT void CSharp_##Name##_InsertRange(void* self, int index, void* values);             \
    TESSALINK_EXPORT void CSharp_##Name##_RemoveAt(void* self, int index);                              \
    TESSALINK_EXPORT void CSharp_##Name##_RemoveRange(void* self, int index, int count);                \
    TESSALINK_EXPORT void* CSharp_##Name##_Repeat(Element value, int count);                            \
    TESSALINK_EXPORT void CSharp_##Name##_Reverse__SWIG_0(void* self);                                  \
    TESSALINK_EXPORT void CSharp_##Name##_Reverse__SWIG_1(void* self, int index, int count);            \
    TESSALINK_EXPORT void CSharp_##Name##_SetRange(void* self, int index, void* values);                \
    TESSALINK_EXPORT unsigned int CSharp_##Name##_Contains(void* self, Element value);                  \
    TESSALINK_EXPORT int CSharp_##Name##_IndexOf(void* self, Element value);                            \
    TESSALINK_EXPORT int CSharp_##Name##_LastIndexOf(void* self, Element value);                        \
    TESSALINK_EXPORT unsigned int CSharp_##Name##_Remove(void* self, Element value);                    \
    TESSALINK_EXPORT void CSharp_delete_##Name(void* self);

TESSALINK_DECLARE_NUMBER_VECTOR(Vector_UnsignedInt, unsigned int)
TESSALINK_DECLARE_NUMBER_VECTOR(Vector_UnsignedChar, unsigned char)

// Vector_Path: elements cross as Path pointers.
TESSALINK_EXPORT void* CSharp_new_Vector_Path__SWIG_0();
TESSALINK_EXPORT void* CSharp_new_Vector_Path__SWIG_1(void* values);
TESSALINK_EXPORT void* CSharp_new_Vector_Path__SWIG_2(int capacity);
TESSALINK_EXPORT void CSharp_Vector_Path_Clear(void* self);
TESSALINK_EXPORT void CSharp_Vector_Path_Add(void* self, void* value);
TESSALINK_EXPORT unsigned int CSharp_Vector_Path_size(void* self);
TESSALINK_EXPORT unsigned int CSharp_Vector_Path_capacity(void* self);
TESSALINK_EXPORT void CSharp_Vector_Path_reserve(void* self, unsigned int n);
TESSALINK_EXPORT void* CSharp_Vector_Path_getitemcopy(void* self, int index);
TESSALINK_EXPORT void* CSharp_Vector_Path_getitem(void* self, int index);
TESSALINK_EXPORT void CSharp_Vector_Path_setitem(void* self, int index, void* value);
TESSALINK_EXPORT void CSharp_Vector_Path_AddRange(void* self, void* values);
TESSALINK_EXPORT void* CSharp_Vector_Path_GetRange(void* self, int index, int count);
TESSALINK_EXPORT void CSharp_Vector_Path_Insert(void* self, int index, void* value);
TESSALINK_EXPORT void CSharp_Vector_Path_InsertRange(void* self, int index, void* values);
TESSALINK_EXPORT void CSharp_Vector_Path_RemoveAt(void* self, int index);
TESSALINK_EXPORT void CSharp_Vector_Path_RemoveRange(void* self, int index, int count);
TESSALINK_EXPORT void* CSharp_Vector_Path_Repeat(void* value, int count);
TESSALINK_EXPORT void CSharp_Vector_Path_Reverse__SWIG_0(void* self);
TESSALINK_EXPORT void CSharp_Vector_Path_Reverse__SWIG_1(void* self, int index, int count);
TESSALINK_EXPORT void CSharp_Vector_Path_SetRange(void* self, int index, void* values);
TESSALINK_EXPORT void CSharp_delete_Vector_Path(void* self);

// Map_Path_Path.
TESSALINK_EXPORT void* CSharp_new_Map_Path_Path__SWIG_0();
TESSALINK_EXPORT void* CSharp_new_Map_Path_Path__SWIG_1(void* other);
TESSALINK_EXPORT unsigned int CSharp_Map_Path_Path_size(void* self);
TESSALINK_EXPORT unsigned int CSharp_Map_Path_Path_empty(void* self);
TESSALINK_EXPORT void CSharp_Map_Path_Path_Clear(void* self);
TESSALINK_EXPORT void* CSharp_Map_Path_Path_getitem(void* self, void* key);
TESSALINK_EXPORT void CSharp_Map_Path_Path_setitem(void* self, void* key, void* value);
TESSALINK_EXPORT unsigned int CSharp_Map_Path_Path_ContainsKey(void* self, void* key);
TESSALINK_EXPORT void CSharp_Map_Path_Path_Add(void* self, void* key, void* value);
TESSALINK_EXPORT unsigned int CSharp_Map_Path_Path_Remove(void* self, void* key);
TESSALINK_EXPORT void* CSharp_Map_Path_Path_create_iterator_begin(void* self);
TESSALINK_EXPORT void* CSharp_Map_Path_Path_get_next_key(void* self, void* iterator);
TESSALINK_EXPORT void CSharp_Map_Path_Path_destroy_iterator(void* self, void* iterator);
TESSALINK_EXPORT void CSharp_delete_Map_Path_Path(void* self);

// ImageSize.
TESSALINK_EXPORT void* CSharp_new_ImageSize();
TESSALINK_EXPORT void CSharp_ImageSize_width_set(void* self, unsigned long long width);
TESSALINK_EXPORT unsigned long long CSharp_ImageSize_width_get(void* self);
TESSALINK_EXPORT void CSharp_ImageSize_height_set(void* self, unsigned long long height);
TESSALINK_EXPORT unsigned long long CSharp_ImageSize_height_get(void* self);
TESSALINK_EXPORT void CSharp_delete_ImageSize(void* self);

// Path. Time values are pointers to signed 64-bit seconds since 1970.
TESSALINK_EXPORT void* CSharp_new_Path__SWIG_0();
TESSALINK_EXPORT void* CSharp_new_Path__SWIG_1(const std::uint16_t* path);
TESSALINK_EXPORT void* CSharp_Path_GetString(void* self);
TESSALINK_EXPORT void* CSharp_Path_GetFilename(void* self);
TESSALINK_EXPORT void* CSharp_Path_GetFilenameWithoutExtension(void* self);
TESSALINK_EXPORT void* CSharp_Path_GetExtension(void* self);
TESSALINK_EXPORT void* CSharp_Path_GetCreationTime(void* self);
TESSALINK_EXPORT void* CSharp_Path_GetModificationTime(void* self);
TESSALINK_EXPORT void CSharp_Path_SetCreationTime(void* self, void* time);
TESSALINK_EXPORT void CSharp_Path_SetModificationTime(void* self, void* time);
TESSALINK_EXPORT void CSharp_delete_Path(void* self);

// BitmapImage.
TESSALINK_EXPORT void* CSharp_new_BitmapImage__SWIG_0();
TESSALINK_EXPORT void* CSharp_new_BitmapImage__SWIG_1(void* size);
TESSALINK_EXPORT void* CSharp_BitmapImage_GetDimensions(void* self);
TESSALINK_EXPORT void* CSharp_BitmapImage_GetData(void* self);
TESSALINK_EXPORT void CSharp_BitmapImage_WriteTiles(void* self, void* tiles);
TESSALINK_EXPORT void CSharp_BitmapImage_Rotate90DegreesCW(void* self);
TESSALINK_EXPORT void CSharp_BitmapImage_Rotate180DegreesCW(void* self);
TESSALINK_EXPORT void CSharp_BitmapImage_Rotate270DegreesCW(void* self);
TESSALINK_EXPORT void CSharp_BitmapImage_Rotate90DegreesCCW(void* self);
TESSALINK_EXPORT void CSharp_BitmapImage_Rotate180DegreesCCW(void* self);
TESSALINK_EXPORT void CSharp_BitmapImage_Rotate270DegreesCCW(void* self);
TESSALINK_EXPORT void CSharp_delete_BitmapImage(void* self);

// Converter. format: 0 JPEG, 1 PNG, 2 TIFF, 3 WebP (another value is reported as out of range "format" and
// nothing is converted; EstimateMemory then gives 0).
TESSALINK_EXPORT void* CSharp_new_Converter();
TESSALINK_EXPORT void CSharp_Converter_SetProgressCallback(void* self, void* callback);
TESSALINK_EXPORT void CSharp_Converter_Convert__SWIG_0(void* self, void* input, void* output, int format, unsigned int quality, unsigned int keepEXIF);
TESSALINK_EXPORT void CSharp_Converter_ConvertImage(void* self, void* input, unsigned int itemID, void* output, int format, unsigned int quality,
                                                    unsigned int keepEXIF);
TESSALINK_EXPORT void CSharp_Converter_Convert__SWIG_1(void* self, void* files, int format, unsigned int quality, unsigned int keepEXIF);
TESSALINK_EXPORT void CSharp_Converter_Convert__SWIG_2(void* self, void* inputs, void* outputDirectory, int format, unsigned int quality, unsigned int keepEXIF);
TESSALINK_EXPORT void CSharp_Converter_ExtractThumbnail__SWIG_0(void* self, void* input, void* output, int format, unsigned int quality);
TESSALINK_EXPORT void CSharp_Converter_ExtractThumbnail__SWIG_1(void* self, void* files, int format, unsigned int quality);
TESSALINK_EXPORT void CSharp_Converter_ExtractThumbnail__SWIG_2(void* self, void* inputs, void* outputDirectory, int format, unsigned int quality);
TESSALINK_EXPORT void CSharp_delete_Converter(void* self);
// Converter's opt-in settings. mode: 0 Documented, 1 Carry, 2 Strip (another value is reported
// as out of range "mode" and changes nothing); level: -1 (DocumentedPNG) or 0 to 9.
TESSALINK_EXPORT void CSharp_Converter_SetDecodingThreads(void* self, unsigned int count);
TESSALINK_EXPORT unsigned int CSharp_Converter_GetDecodingThreads(void* self);
TESSALINK_EXPORT void CSharp_Converter_SetThumbnailFallback(void* self, unsigned int longestSide);
TESSALINK_EXPORT unsigned int CSharp_Converter_GetThumbnailFallback(void* self);
TESSALINK_EXPORT void CSharp_Converter_SetPNGCompressionLevel(void* self, int level);
TESSALINK_EXPORT int CSharp_Converter_GetPNGCompressionLevel(void* self);
TESSALINK_EXPORT void CSharp_Converter_SetMetadataMode(void* self, int mode);
TESSALINK_EXPORT int CSharp_Converter_GetMetadataMode(void* self);
TESSALINK_EXPORT void CSharp_Converter_SetWideMode(void* self, unsigned int enabled);
TESSALINK_EXPORT unsigned int CSharp_Converter_GetWideMode(void* self);
// HDRMode 0..2 and SDRPrimaries 0..1; another value is out of range and changes nothing.
TESSALINK_EXPORT void CSharp_Converter_SetHDRMode(void* self, int mode);
TESSALINK_EXPORT int CSharp_Converter_GetHDRMode(void* self);
TESSALINK_EXPORT void CSharp_Converter_SetSDRPrimaries(void* self, int primaries);
TESSALINK_EXPORT int CSharp_Converter_GetSDRPrimaries(void* self);
TESSALINK_EXPORT void CSharp_Converter_SetUltraHDR(void* self, unsigned int enabled);
TESSALINK_EXPORT unsigned int CSharp_Converter_GetUltraHDR(void* self);
// The output's size, colour and format. compression: TIFFCompression 0 Deflate, 1 LZW, 2 None,
// and intent: RenderingIntent 0 Perceptual, 1 RelativeColorimetric (another value is out of
// range and changes nothing); level as Converter::SetTIFFCompression takes it. SetSRGBConversion
// copies the designated SRGBConversion; GetSRGBConversion returns a new one.
TESSALINK_EXPORT void CSharp_Converter_SetMaxSide(void* self, unsigned int longestSide);
TESSALINK_EXPORT unsigned int CSharp_Converter_GetMaxSide(void* self);
TESSALINK_EXPORT void CSharp_Converter_SetThumbnailSize(void* self, unsigned int longestSide);
TESSALINK_EXPORT unsigned int CSharp_Converter_GetThumbnailSize(void* self);
TESSALINK_EXPORT void CSharp_Converter_SetTIFFCompression(void* self, int compression, int level);
TESSALINK_EXPORT int CSharp_Converter_GetTIFFCompression(void* self);
TESSALINK_EXPORT int CSharp_Converter_GetTIFFCompressionLevel(void* self);
TESSALINK_EXPORT void CSharp_Converter_SetWebPLossless(void* self, unsigned int lossless);
TESSALINK_EXPORT unsigned int CSharp_Converter_GetWebPLossless(void* self);
TESSALINK_EXPORT void CSharp_Converter_SetSRGBConversion(void* self, void* conversion);
TESSALINK_EXPORT void* CSharp_Converter_GetSRGBConversion(void* self);
TESSALINK_EXPORT void* CSharp_new_SRGBConversion();
TESSALINK_EXPORT void CSharp_SRGBConversion_enabled_set(void* self, unsigned int enabled);
TESSALINK_EXPORT unsigned int CSharp_SRGBConversion_enabled_get(void* self);
TESSALINK_EXPORT void CSharp_SRGBConversion_intent_set(void* self, int intent);
TESSALINK_EXPORT int CSharp_SRGBConversion_intent_get(void* self);
TESSALINK_EXPORT void CSharp_SRGBConversion_writeProfile_set(void* self, unsigned int writeProfile);
TESSALINK_EXPORT unsigned int CSharp_SRGBConversion_writeProfile_get(void* self);
TESSALINK_EXPORT void CSharp_delete_SRGBConversion(void* self);
// SetLimits copies the designated LimitSettings; GetLimits returns a new one.
TESSALINK_EXPORT void CSharp_Converter_SetLimits(void* self, void* limits);
TESSALINK_EXPORT void* CSharp_Converter_GetLimits(void* self);
// The estimated peak memory in bytes of converting input's primary image (or its thumbnail).
TESSALINK_EXPORT unsigned long long CSharp_Converter_EstimateMemory(void* self, void* input, int format, unsigned int thumbnail);

// File.
TESSALINK_EXPORT void* CSharp_new_File(void* path);
TESSALINK_EXPORT void* CSharp_File_GetPath(void* self);
TESSALINK_EXPORT void* CSharp_File_GetISOFile(void* self);
TESSALINK_EXPORT unsigned int CSharp_File_GetPrimaryItemID(void* self);
TESSALINK_EXPORT unsigned int CSharp_File_GetPrimaryThumbnailID(void* self);
TESSALINK_EXPORT void* CSharp_File_GetAllItemIDs(void* self);
TESSALINK_EXPORT void* CSharp_File_GetItemInfo(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetItemType(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetLinkedItemIDs(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetItemProperties(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetItemHEVCConfiguration(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetItemSpacialExtents(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetItemRotation(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetItemColorInformations(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetItemDimensions(void* self, unsigned int itemID);
TESSALINK_EXPORT void CSharp_File_GetItemData(void* self, unsigned int itemID, void* out);
TESSALINK_EXPORT void CSharp_File_GetItemHEVCTiles(void* self, unsigned int itemID, void* out);
TESSALINK_EXPORT void CSharp_delete_File(void* self);
// File under the given rules, and the queries of the wider image model.
TESSALINK_EXPORT void* CSharp_new_File_WithOptions(void* path, void* options);
TESSALINK_EXPORT void* CSharp_File_GetItemUprightSize(void* self, unsigned int itemID);
TESSALINK_EXPORT unsigned int CSharp_File_GetItemAlphaID(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetConversionRefusal(void* self, unsigned int itemID);
TESSALINK_EXPORT int CSharp_File_GetItemDynamicRange(void* self, unsigned int itemID);  // DynamicRange: 0 SDR, 1 PQ, 2 HLG
// The images the file shows (a new vector of unsigned int), and the image an auxiliary item belongs to (0: none).
TESSALINK_EXPORT void* CSharp_File_GetTopLevelImageIDs(void* self);
TESSALINK_EXPORT unsigned int CSharp_File_GetAuxiliaryImageOwner(void* self, unsigned int itemID);
// The item's gain map, a new GainMapDescription; its getters, a channel 0 to 2 (another fails
// with InvalidArgument).
TESSALINK_EXPORT void* CSharp_File_GetItemGainMap(void* self, unsigned int itemID);
TESSALINK_EXPORT unsigned int CSharp_GainMapDescription_GetMapID(void* self);
TESSALINK_EXPORT unsigned int CSharp_GainMapDescription_GetToneMapID(void* self);
TESSALINK_EXPORT void* CSharp_GainMapDescription_GetKind(void* self);
TESSALINK_EXPORT void* CSharp_GainMapDescription_GetAuxiliaryType(void* self);
TESSALINK_EXPORT void* CSharp_GainMapDescription_GetSize(void* self);
TESSALINK_EXPORT double CSharp_GainMapDescription_GetHeadroom(void* self);
TESSALINK_EXPORT void* CSharp_GainMapDescription_GetHeadroomSource(void* self);
TESSALINK_EXPORT unsigned int CSharp_GainMapDescription_IsMultichannel(void* self);
TESSALINK_EXPORT double CSharp_GainMapDescription_GetBaseHeadroom(void* self);
TESSALINK_EXPORT double CSharp_GainMapDescription_GetAlternateHeadroom(void* self);
TESSALINK_EXPORT double CSharp_GainMapDescription_GetGainMapMin(void* self, unsigned int channel);
TESSALINK_EXPORT double CSharp_GainMapDescription_GetGainMapMax(void* self, unsigned int channel);
TESSALINK_EXPORT double CSharp_GainMapDescription_GetGamma(void* self, unsigned int channel);
TESSALINK_EXPORT double CSharp_GainMapDescription_GetBaseOffset(void* self, unsigned int channel);
TESSALINK_EXPORT double CSharp_GainMapDescription_GetAlternateOffset(void* self, unsigned int channel);
TESSALINK_EXPORT void* CSharp_GainMapDescription_GetProblem(void* self);
TESSALINK_EXPORT void CSharp_delete_GainMapDescription(void* self);
// The auxiliary images of an image (a new vector of their item IDs), each described by a new
// AuxiliaryImage (NoSuchItem for an item that is none); kind 0 alpha, 1 depth, 2 disparity,
// 3 gain map, 4 other. An item's av1C, as the HEVC configuration is given.
TESSALINK_EXPORT void* CSharp_File_GetAuxiliaryImageIDs(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetAuxiliaryImage(void* self, unsigned int auxiliaryID);
TESSALINK_EXPORT unsigned int CSharp_AuxiliaryImage_GetItemID(void* self);
TESSALINK_EXPORT int CSharp_AuxiliaryImage_GetKind(void* self);
TESSALINK_EXPORT void* CSharp_AuxiliaryImage_GetKindName(void* self);
TESSALINK_EXPORT void* CSharp_AuxiliaryImage_GetAuxiliaryType(void* self);
TESSALINK_EXPORT unsigned int CSharp_AuxiliaryImage_HasDepthRepresentation(void* self);
TESSALINK_EXPORT void* CSharp_AuxiliaryImage_DescribeDepth(void* self);
TESSALINK_EXPORT void CSharp_delete_AuxiliaryImage(void* self);
TESSALINK_EXPORT void* CSharp_File_GetItemAV1Configuration(void* self, unsigned int itemID);
// The tracks: a new vector of their IDs, each described by a new TrackInfo (NoSuchItem for a
// track that is not there), and a track's samples as a new TrackSampleList whose getitem
// designates the sample inside the list (borrowed).
TESSALINK_EXPORT void* CSharp_File_GetTrackIDs(void* self);
TESSALINK_EXPORT void* CSharp_File_GetTrack(void* self, unsigned int trackID);
TESSALINK_EXPORT unsigned int CSharp_File_GetMainPictureTrackID(void* self);
TESSALINK_EXPORT void* CSharp_File_GetTrackSamples(void* self, unsigned int trackID);
TESSALINK_EXPORT unsigned int CSharp_TrackInfo_GetTrackID(void* self);
TESSALINK_EXPORT void* CSharp_TrackInfo_GetHandler(void* self);
TESSALINK_EXPORT void* CSharp_TrackInfo_GetCodec(void* self);
TESSALINK_EXPORT unsigned long long CSharp_TrackInfo_GetSampleCount(void* self);
TESSALINK_EXPORT void* CSharp_TrackInfo_GetSize(void* self);
TESSALINK_EXPORT unsigned int CSharp_TrackInfo_GetTimescale(void* self);
TESSALINK_EXPORT unsigned long long CSharp_TrackInfo_GetDuration(void* self);
TESSALINK_EXPORT double CSharp_TrackInfo_GetFrameRate(void* self);
TESSALINK_EXPORT long long CSharp_TrackInfo_GetEditStart(void* self);
TESSALINK_EXPORT void* CSharp_TrackInfo_GetProblem(void* self);
TESSALINK_EXPORT void CSharp_delete_TrackInfo(void* self);
TESSALINK_EXPORT unsigned int CSharp_TrackSampleList_size(void* self);
TESSALINK_EXPORT void* CSharp_TrackSampleList_getitem(void* self, int index);
TESSALINK_EXPORT void CSharp_delete_TrackSampleList(void* self);
TESSALINK_EXPORT unsigned long long CSharp_TrackSample_GetOffset(void* self);
TESSALINK_EXPORT unsigned int CSharp_TrackSample_GetSize(void* self);
TESSALINK_EXPORT long long CSharp_TrackSample_GetDecodingTime(void* self);
TESSALINK_EXPORT long long CSharp_TrackSample_GetCompositionTime(void* self);
TESSALINK_EXPORT unsigned int CSharp_TrackSample_IsSync(void* self);
TESSALINK_EXPORT void CSharp_delete_TrackSample(void* self);
// The item model's queries: an item's references from it and to it as a new ItemReferences
// whose getitem designates the ItemReferenceList inside it (borrowed), and its coded tiles of
// any codec with the item type of their codec. An item the file does not hold: NoSuchItem.
TESSALINK_EXPORT void* CSharp_File_GetItemReferences(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetItemReferencesTo(void* self, unsigned int itemID);
TESSALINK_EXPORT void* CSharp_File_GetItemCodedTiles(void* self, unsigned int itemID, void* out);
TESSALINK_EXPORT unsigned int CSharp_ItemReferences_size(void* self);
TESSALINK_EXPORT void* CSharp_ItemReferences_getitem(void* self, int index);
TESSALINK_EXPORT void CSharp_delete_ItemReferences(void* self);
TESSALINK_EXPORT void* CSharp_ItemReferenceList_GetReferenceType(void* self);
TESSALINK_EXPORT void* CSharp_ItemReferenceList_GetItemIDs(void* self);
TESSALINK_EXPORT void CSharp_delete_ItemReferenceList(void* self);
// Every frame of the main picture track to the paths FramePath names (a new Path).
TESSALINK_EXPORT void CSharp_Converter_ConvertFrames(void* self, void* input, void* output, int format, unsigned int quality);
TESSALINK_EXPORT void* CSharp_Converter_FramePath(void* output, unsigned long long frame, unsigned long long count);

// FileOptions: a plain value; the setter ignores a null object, as ImageSize's do.
TESSALINK_EXPORT void* CSharp_new_FileOptions();
TESSALINK_EXPORT void CSharp_FileOptions_wideMode_set(void* self, unsigned int wideMode);
TESSALINK_EXPORT unsigned int CSharp_FileOptions_wideMode_get(void* self);
TESSALINK_EXPORT void CSharp_delete_FileOptions(void* self);
// The options' limits: get points at the options' own (borrowed), set copies a LimitSettings in.
TESSALINK_EXPORT void CSharp_FileOptions_limits_set(void* self, void* limits);
TESSALINK_EXPORT void* CSharp_FileOptions_limits_get(void* self);

// LimitSettings: ten unsigned 64-bit bounds; the setters ignore a null object.
TESSALINK_EXPORT void* CSharp_new_LimitSettings();
#define TESSALINK_DECLARE_LIMIT_FIELD(field)                                                           \
    TESSALINK_EXPORT void CSharp_LimitSettings_##field##_set(void* self, unsigned long long value);    \
    TESSALINK_EXPORT unsigned long long CSharp_LimitSettings_##field##_get(void* self);
TESSALINK_DECLARE_LIMIT_FIELD(maxImageArea)
TESSALINK_DECLARE_LIMIT_FIELD(maxItemDataSize)
TESSALINK_DECLARE_LIMIT_FIELD(tileStreamAllowance)
TESSALINK_DECLARE_LIMIT_FIELD(tileStreamExpansion)
TESSALINK_DECLARE_LIMIT_FIELD(maxICCProfileSize)
TESSALINK_DECLARE_LIMIT_FIELD(maxOverlayLayers)
TESSALINK_DECLARE_LIMIT_FIELD(maxEXIFSize)
TESSALINK_DECLARE_LIMIT_FIELD(maxConversionMemory)
TESSALINK_DECLARE_LIMIT_FIELD(overlayLayerAreaAllowance)
TESSALINK_DECLARE_LIMIT_FIELD(overlayLayerAreaFactor)
#undef TESSALINK_DECLARE_LIMIT_FIELD
TESSALINK_EXPORT void CSharp_delete_LimitSettings(void* self);

// HEVCDecoder.
TESSALINK_EXPORT void* CSharp_new_HEVCDecoder();
TESSALINK_EXPORT void CSharp_HEVCDecoder_Decode__SWIG_0(void* self, void* in, void* out);
TESSALINK_EXPORT void CSharp_HEVCDecoder_Decode__SWIG_1(void* self, void* in, void* out);
TESSALINK_EXPORT void CSharp_delete_HEVCDecoder(void* self);

// JPEGEncoder. colorSpace: 0 RGB, 1 YCbCr; another: out of range "colorSpace", nothing encoded.
TESSALINK_EXPORT void* CSharp_new_JPEGEncoder();
TESSALINK_EXPORT unsigned int CSharp_JPEGEncoder_GetQuality(void* self);
TESSALINK_EXPORT void CSharp_JPEGEncoder_SetQuality(void* self, unsigned int quality);
TESSALINK_EXPORT void* CSharp_JPEGEncoder_GetEXIFData(void* self);
TESSALINK_EXPORT void* CSharp_JPEGEncoder_GetICCProfile(void* self);
TESSALINK_EXPORT void CSharp_JPEGEncoder_SetEXIFData(void* self, void* data);
TESSALINK_EXPORT void CSharp_JPEGEncoder_SetICCProfile(void* self, void* data);
TESSALINK_EXPORT void CSharp_JPEGEncoder_EncodeRGB(void* self, void* data, void* size, void* out);
TESSALINK_EXPORT void CSharp_JPEGEncoder_EncodeYCbCr(void* self, void* data, void* size, void* out);
TESSALINK_EXPORT void CSharp_JPEGEncoder_Encode(void* self, void* data, void* size, int colorSpace, void* out);
TESSALINK_EXPORT void CSharp_delete_JPEGEncoder(void* self);

// PNGEncoder.
TESSALINK_EXPORT void* CSharp_new_PNGEncoder();
TESSALINK_EXPORT void CSharp_PNGEncoder_Encode(void* self, void* data, void* size, void* out);
TESSALINK_EXPORT void CSharp_delete_PNGEncoder(void* self);

// Task.
TESSALINK_EXPORT void* CSharp_new_Task(void* function);
TESSALINK_EXPORT void CSharp_Task_Log(const char* message);
TESSALINK_EXPORT void CSharp_Task_SetLogMessageCallback(void* self, void* callback);
TESSALINK_EXPORT void CSharp_Task_Run(void* self);
TESSALINK_EXPORT void CSharp_Task_WaitUntilFinished(void* self);
TESSALINK_EXPORT void CSharp_delete_Task(void* self);

// YUV420PDecoder: overload 0 on tile lists, 1 on one tile, 2 on one byte buffer with its size.
TESSALINK_EXPORT void* CSharp_new_YUV420PDecoder();
TESSALINK_EXPORT void CSharp_YUV420PDecoder_DecodeToRGB__SWIG_0(void* self, void* in, void* out);
TESSALINK_EXPORT void CSharp_YUV420PDecoder_DecodeToRGB__SWIG_1(void* self, void* in, void* out);
TESSALINK_EXPORT void CSharp_YUV420PDecoder_DecodeToRGB__SWIG_2(void* self, void* data, void* size, void* out);
TESSALINK_EXPORT void CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_0(void* self, void* in, void* out);
TESSALINK_EXPORT void CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_1(void* self, void* in, void* out);
TESSALINK_EXPORT void CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_2(void* self, void* data, void* size, void* out);
TESSALINK_EXPORT void CSharp_delete_YUV420PDecoder(void* self);

// Additions of this binding: tiles and tile lists, so that the operations that take them can
// be reached from the managed side. Tile_GetSize and Tile_GetData point into the tile
// (borrowed); TileList_getitem points at the element inside the list (borrowed).
TESSALINK_EXPORT void* CSharp_new_Tile();
TESSALINK_EXPORT void* CSharp_Tile_GetSize(void* self);
TESSALINK_EXPORT void* CSharp_Tile_GetData(void* self);
TESSALINK_EXPORT void CSharp_delete_Tile(void* self);
TESSALINK_EXPORT void* CSharp_new_TileList();
TESSALINK_EXPORT unsigned int CSharp_TileList_size(void* self);
TESSALINK_EXPORT void* CSharp_TileList_getitem(void* self, int index);
TESSALINK_EXPORT void CSharp_TileList_Add(void* self, void* tile);
TESSALINK_EXPORT void CSharp_delete_TileList(void* self);

// Additions for the managed overloads (csharp/*.cs): photos in memory, warnings with their
// codes, progress that may stop, file times as seconds.
// File from `size` bytes at `data` (null or 0: no bytes, which fail as NotHEIF); options may be
// null for the default rules.
TESSALINK_EXPORT void* CSharp_new_File_FromBytes(const std::uint8_t* data, unsigned long long size, void* options);
// Converts bytes to bytes (thumbnail: ExtractThumbnail, keepEXIF unused); `receive` gets the
// output once, on success; `warning` (may be null) each warning, also before a failure.
TESSALINK_EXPORT void CSharp_Converter_ConvertBytes(void* self, const std::uint8_t* data, unsigned long long size, int format,
                                                    unsigned int quality, unsigned int keepEXIF, unsigned int thumbnail,
                                                    TessalinkBytesCallback receive, TessalinkWarningCallback warning);
// Convert__SWIG_0 / ExtractThumbnail__SWIG_0 with the warnings handed to `warning` (may be null).
TESSALINK_EXPORT void CSharp_Converter_ConvertWithWarnings(void* self, void* input, void* output, int format, unsigned int quality,
                                                           unsigned int keepEXIF, unsigned int thumbnail, TessalinkWarningCallback warning);
// Progress through a plain function; its non-zero result stops the conversion with
// HEIC::Error Cancelled "Conversion cancelled". Null removes it.
TESSALINK_EXPORT void CSharp_Converter_SetProgressFunction(void* self, TessalinkProgressFunction function);
// Runs `work` on a Task's worker whose log lines go to `log` (may be null); returns when it has.
TESSALINK_EXPORT void CSharp_RunWithLog(TessalinkWork work, TessalinkLogCallback log);
// A Path's file times as signed seconds since 1970 (0 when the file is not there).
TESSALINK_EXPORT long long CSharp_Path_GetCreationTimeSeconds(void* self);
TESSALINK_EXPORT long long CSharp_Path_GetModificationTimeSeconds(void* self);
TESSALINK_EXPORT void CSharp_Path_SetCreationTimeSeconds(void* self, long long seconds);
TESSALINK_EXPORT void CSharp_Path_SetModificationTimeSeconds(void* self, long long seconds);

#endif
