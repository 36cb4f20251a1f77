// The managed half of Tessalink:
//     swig -csharp -c++ -module HEIC -dllimport Tessalink -namespace Tessalume -DSWIG_CSHARP_NO_EXCEPTION_HELPER HEIC.i
// Only the C# proxies that swig generates from this file are used. The exported functions
// themselves are written by hand in binding/*.cpp; swig's C++ output is never compiled.
// With -namespace, swig names the entry points CSharp_Tessalume_*; the build renames them
// back to the exports' CSharp_* names (RenameEntryPoints.cmake).
%module HEIC

// The proxies are partial, so that the hand-written parts in csharp/ add the overloads that
// a C# caller expects beside the generated ones.
%typemap(csclassmodifiers) SWIGTYPE "public partial class"

// Failures of the library become Tessalume.TessalumeException (csharp/TessalumeException.cs)
// with their code and cause; the helper below replaces swig's, which made every one an
// ApplicationException. The callbacks and their registration are swig's. swig reads its own
// helper before this file, so the build turns it off: -DSWIG_CSHARP_NO_EXCEPTION_HELPER.

// Tessalink takes one wide-string callback of 16-bit units; the helper below replaces the
// two-callback form of swig's wchar.i so that the registration has that one shape.
#define SWIG_CSHARP_NO_WSTRING_HELPER
#define SWIG_CSHARP_NO_WSTRING_EXCEPTION_HELPER

%include <stdint.i>
%include <std_string.i>
%include <std_wstring.i>
%include <std_vector.i>
%include <std_map.i>

%pragma(csharp) imclasscode=%{
  protected class SWIGWStringHelper {

    [return: global::System.Runtime.InteropServices.MarshalAs(global::System.Runtime.InteropServices.UnmanagedType.LPWStr)]
    public delegate string SWIGWStringDelegate(global::System.IntPtr message);
    static SWIGWStringDelegate wstringDelegate = new SWIGWStringDelegate(CreateWString);

    [global::System.Runtime.InteropServices.DllImport("$dllimport", EntryPoint="SWIGRegisterWStringCallback_$module")]
    public static extern void SWIGRegisterWStringCallback_$module(SWIGWStringDelegate wstringDelegate);

    static string CreateWString(global::System.IntPtr cString) {
      return global::System.Runtime.InteropServices.Marshal.PtrToStringUni(cString);
    }

    static SWIGWStringHelper() {
      SWIGRegisterWStringCallback_$module(wstringDelegate);
    }
  }

  static protected SWIGWStringHelper swigWStringHelper = new SWIGWStringHelper();

  protected class SWIGExceptionHelper {
    public delegate void ExceptionDelegate(string message);
    public delegate void ExceptionArgumentDelegate(string message, string paramName);

    // Kept in fields: the library holds them for the life of the process.
    static ExceptionDelegate applicationDelegate = SetPendingLibraryException;
    static ExceptionDelegate arithmeticDelegate = message => Set(new global::System.ArithmeticException(message, Inner()));
    static ExceptionDelegate divideByZeroDelegate = message => Set(new global::System.DivideByZeroException(message, Inner()));
    static ExceptionDelegate indexOutOfRangeDelegate = message => Set(new global::System.IndexOutOfRangeException(message, Inner()));
    static ExceptionDelegate invalidCastDelegate = message => Set(new global::System.InvalidCastException(message, Inner()));
    // Tessalink reports nothing but a call on a disposed object through this one.
    static ExceptionDelegate invalidOperationDelegate = message => { Inner(); Set(new global::System.ObjectDisposedException(null, message)); };
    static ExceptionDelegate ioDelegate = message => Set(new global::System.IO.IOException(message, Inner()));
    static ExceptionDelegate nullReferenceDelegate = message => Set(new global::System.NullReferenceException(message, Inner()));
    static ExceptionDelegate outOfMemoryDelegate = message => Set(new global::System.OutOfMemoryException(message, Inner()));
    static ExceptionDelegate overflowDelegate = message => Set(new global::System.OverflowException(message, Inner()));
    static ExceptionDelegate systemDelegate = message => Set(new global::System.SystemException(message, Inner()));
    static ExceptionArgumentDelegate argumentDelegate = (message, paramName) => Set(new global::System.ArgumentException(message, paramName, Inner()));
    static ExceptionArgumentDelegate argumentNullDelegate = (message, paramName) => Set(new global::System.ArgumentNullException(paramName, WithInner(message)));
    static ExceptionArgumentDelegate argumentOutOfRangeDelegate = (message, paramName) => Set(new global::System.ArgumentOutOfRangeException(paramName, WithInner(message)));

    [global::System.Runtime.InteropServices.DllImport("$dllimport", EntryPoint="SWIGRegisterExceptionCallbacks_$module")]
    public static extern void SWIGRegisterExceptionCallbacks_$module(ExceptionDelegate applicationDelegate,
        ExceptionDelegate arithmeticDelegate, ExceptionDelegate divideByZeroDelegate, ExceptionDelegate indexOutOfRangeDelegate,
        ExceptionDelegate invalidCastDelegate, ExceptionDelegate invalidOperationDelegate, ExceptionDelegate ioDelegate,
        ExceptionDelegate nullReferenceDelegate, ExceptionDelegate outOfMemoryDelegate, ExceptionDelegate overflowDelegate,
        ExceptionDelegate systemExceptionDelegate);

    [global::System.Runtime.InteropServices.DllImport("$dllimport", EntryPoint="SWIGRegisterExceptionArgumentCallbacks_$module")]
    public static extern void SWIGRegisterExceptionCallbacksArgument_$module(ExceptionArgumentDelegate argumentDelegate,
        ExceptionArgumentDelegate argumentNullDelegate, ExceptionArgumentDelegate argumentOutOfRangeDelegate);

    static void Set(global::System.Exception e) { SWIGPendingException.Set(e); }
    // What a managed callback threw on the way to this failure (csharp/CallbackGuard.cs), if anything.
    static global::System.Exception Inner() { return SWIGPendingException.Retrieve(); }
    static string WithInner(string message) {
      global::System.Exception e = Inner();
      return e == null ? message : message + " Inner Exception: " + e.Message;
    }

    // The library's code and nested cause wait on this thread for the report that they belong to.
    static void SetPendingLibraryException(string message) {
      global::System.Exception inner = Inner();
      Set(global::Tessalume.TessalumeException.FromLibrary(message, GetLastErrorCode(), GetLastErrorCause(), inner));
    }

    static SWIGExceptionHelper() {
      SWIGRegisterExceptionCallbacks_$module(applicationDelegate, arithmeticDelegate, divideByZeroDelegate,
          indexOutOfRangeDelegate, invalidCastDelegate, invalidOperationDelegate, ioDelegate, nullReferenceDelegate,
          outOfMemoryDelegate, overflowDelegate, systemDelegate);
      SWIGRegisterExceptionCallbacksArgument_$module(argumentDelegate, argumentNullDelegate, argumentOutOfRangeDelegate);
    }
  }

  protected static SWIGExceptionHelper swigExceptionHelper = new SWIGExceptionHelper();

  // The exception that a report left for the proxy to throw once the call has returned: one
  // per thread, as each report comes from a call on the thread that made it.
  public class SWIGPendingException {
    [global::System.ThreadStatic]
    private static global::System.Exception pendingException = null;

    public static bool Pending { get { return pendingException != null; } }

    public static void Set(global::System.Exception e) { pendingException = e; }

    public static global::System.Exception Retrieve() {
      global::System.Exception e = pendingException;
      pendingException = null;
      return e;
    }
  }
%}

// Every export may report a failure of the library through the general exception callbacks,
// so every proxy method checks for a pending exception after its call.
%exception %{
  $action
%}

// A result that lives inside another object (an element of a list, a tile's size and bytes, a
// bitmap's bytes) is borrowed: its proxy holds the proxy that it came from, so that the
// collector does not free that object, and the result with it, while the result is still read.
// Disposing the object still frees its results with it.
%define TESSALINK_HOLDS_ITS_SOURCE(Class)
%extend Class {
%proxycode %{
  internal object holder;
%}
}
%enddef
%define TESSALINK_BORROWED_RESULT(Declaration)
%typemap(csout, excode=SWIGEXCODE) Declaration {
    global::System.IntPtr cPtr = $imcall;
    $csclassname ret = (cPtr == global::System.IntPtr.Zero) ? null : new $csclassname(cPtr, $owner);$excode
    if (ret != null)
      ret.holder = this;
    return ret;
  }
%enddef
TESSALINK_HOLDS_ITS_SOURCE(HEIC::TrackSample)
TESSALINK_HOLDS_ITS_SOURCE(HEIC::ItemReferenceList)
TESSALINK_HOLDS_ITS_SOURCE(HEIC::Tile)
TESSALINK_HOLDS_ITS_SOURCE(HEIC::ImageSize)
TESSALINK_HOLDS_ITS_SOURCE(HEIC::Path)
TESSALINK_HOLDS_ITS_SOURCE(std::vector<unsigned char>)
TESSALINK_BORROWED_RESULT(HEIC::TrackSample* getitem)
TESSALINK_BORROWED_RESULT(HEIC::ItemReferenceList* getitem)
TESSALINK_BORROWED_RESULT(HEIC::Tile* getitem)
TESSALINK_BORROWED_RESULT(HEIC::ImageSize* GetSize)
TESSALINK_BORROWED_RESULT(std::vector<uint8_t>* GetData)
TESSALINK_BORROWED_RESULT(const std::vector<uint8_t>& GetData)
TESSALINK_BORROWED_RESULT(const HEIC::Path& getitem)
TESSALINK_BORROWED_RESULT(const HEIC::Path& get_next_key)

namespace HEIC
{
    struct ImageSize
    {
        uint64_t width;
        uint64_t height;
    };

    // HEIC::GainMapDescription, read through getters (File::GetItemGainMap makes them); a
    // channel is 0, 1 or 2.
    %nodefaultctor GainMapDescription;
    class GainMapDescription
    {
    public:
        unsigned int GetMapID() const;
        unsigned int GetToneMapID() const;
        std::string GetKind() const;
        std::string GetAuxiliaryType() const;
        ImageSize GetSize() const;
        double GetHeadroom() const;
        std::string GetHeadroomSource() const;
        bool IsMultichannel() const;
        double GetBaseHeadroom() const;
        double GetAlternateHeadroom() const;
        double GetGainMapMin(unsigned int channel) const;
        double GetGainMapMax(unsigned int channel) const;
        double GetGamma(unsigned int channel) const;
        double GetBaseOffset(unsigned int channel) const;
        double GetAlternateOffset(unsigned int channel) const;
        std::string GetProblem() const;
    };

    // HEIC::AuxiliaryImage, read through getters (File::GetAuxiliaryImage makes them); kind
    // 0 alpha, 1 depth, 2 disparity, 3 gain map, 4 other; the depth representation as info
    // prints it, empty where none is stored.
    %nodefaultctor AuxiliaryImage;
    class AuxiliaryImage
    {
    public:
        unsigned int GetItemID() const;
        int GetKind() const;
        std::string GetKindName() const;
        std::string GetAuxiliaryType() const;  // the auxC URN
        bool HasDepthRepresentation() const;
        std::string DescribeDepth() const;
    };


    // HEIC::TrackInfo and HEIC::TrackSample, read through getters (File::GetTrack and
    // File::GetTrackSamples make them); a TrackSampleList's getitem designates the sample
    // inside the list (borrowed).
    %nodefaultctor TrackInfo;
    class TrackInfo
    {
    public:
        unsigned int GetTrackID() const;
        std::string GetHandler() const;
        std::string GetCodec() const;
        uint64_t GetSampleCount() const;
        ImageSize GetSize() const;
        uint32_t GetTimescale() const;
        uint64_t GetDuration() const;
        double GetFrameRate() const;
        int64_t GetEditStart() const;
        std::string GetProblem() const;
    };

    %nodefaultctor TrackSample;
    class TrackSample
    {
    public:
        uint64_t GetOffset() const;
        uint32_t GetSize() const;
        int64_t GetDecodingTime() const;
        int64_t GetCompositionTime() const;
        bool IsSync() const;
    };

    %nodefaultctor TrackSampleList;
    class TrackSampleList
    {
    public:
        unsigned int size() const;
        TrackSample* getitem(int index);
    };

    // HEIC::ItemReferenceList, read through getters (File::GetItemReferences and
    // GetItemReferencesTo make a list of them); an ItemReferences' getitem designates the list
    // inside it (borrowed).
    %typemap(csclassmodifiers) ItemReferenceList "/// <summary>One reference box of an item: its type (\"dimg\", \"thmb\", \"auxl\", \"cdsc\", ...) and the items it names, in stored order; for a reference to the item, the one item it is from.</summary>\npublic partial class"
    %csmethodmodifiers ItemReferenceList::GetReferenceType "/// <summary>The reference's four-character type.</summary>\n  public"
    %csmethodmodifiers ItemReferenceList::GetItemIDs "/// <summary>A new vector of the item IDs, in stored order (one item may be named more than once).</summary>\n  public"
    %nodefaultctor ItemReferenceList;
    class ItemReferenceList
    {
    public:
        std::string GetReferenceType() const;
        std::vector<unsigned int> GetItemIDs() const;
    };

    %typemap(csclassmodifiers) ItemReferences "/// <summary>The reference boxes of an item, in file order (File.GetItemReferences, File.GetItemReferencesTo).</summary>\npublic partial class"
    %csmethodmodifiers ItemReferences::size "/// <summary>The number of reference boxes.</summary>\n  public"
    %csmethodmodifiers ItemReferences::getitem "/// <summary>The reference box at <paramref name=\"index\"/>, inside this list (it lives as long as the list); ArgumentOutOfRangeException beyond it.</summary>\n  public"
    %nodefaultctor ItemReferences;
    class ItemReferences
    {
    public:
        unsigned int size() const;
        ItemReferenceList* getitem(int index);
    };

    class Path
    {
    public:
        Path();
        Path(const std::wstring& path);
        std::string GetString() const;
        std::string GetFilename() const;
        std::string GetFilenameWithoutExtension() const;
        std::string GetExtension() const;
        time_t GetCreationTime() const;
        time_t GetModificationTime() const;
        void SetCreationTime(time_t time) const;
        void SetModificationTime(time_t time) const;
    };
}

// A tile and a list of tiles, added by this binding so that the operations that take them can
// be used. std::vector<HEIC::Tile> is declared to swig as TileList, so that the proxies of the
// decoders, the canvas and File take the list's proxy; at the boundary both are the same
// pointer to a std::vector<HEIC::Tile>.
namespace HEIC
{
    class Tile
    {
    public:
        Tile();
        ImageSize* GetSize();               // the tile's own size (borrowed)
        std::vector<uint8_t>* GetData();    // the tile's own bytes (borrowed)
    };

    class TileList
    {
    public:
        TileList();
        unsigned int size() const;
        Tile* getitem(int index);           // the element inside the list (borrowed)
        void Add(const Tile& tile);
    };
}

%template(Vector_UnsignedInt) std::vector<unsigned int>;
%template(Vector_UnsignedChar) std::vector<unsigned char>;
%template(Vector_Path) std::vector<HEIC::Path>;
%template(Map_Path_Path) std::map<HEIC::Path, HEIC::Path>;

namespace HEIC
{
    // What a conversion carries besides the pixels.
    enum class MetadataMode
    {
        Documented = 0,
        Carry = 1,
        Strip = 2
    };

    // What a conversion makes of an image whose samples are HDR (PQ or HLG).
    enum class HDRMode
    {
        Documented = 0,
        ToneMap = 1,
        HDR = 2
    };

    // The primaries of a tone-mapped picture.
    enum class SDRPrimaries
    {
        SRGB = 0,
        DisplayP3 = 1
    };

    // How colours outside sRGB's gamut are mapped into it.
    enum class RenderingIntent
    {
        Perceptual = 0,
        RelativeColorimetric = 1
    };

    // Pixels converted to sRGB, and the sRGB profile (or none) written in place of the image's.
    struct SRGBConversion
    {
        bool enabled;
        RenderingIntent intent;
        bool writeProfile;
    };

    // How a TIFF file's strips are compressed.
    enum class TIFFCompression
    {
        Deflate = 0,
        LZW = 1,
        None = 2
    };

    // What an image's transfer makes of its samples.
    enum class DynamicRange
    {
        SDR = 0,
        PQ = 1,
        HLG = 2
    };

    // Bounds on what one file may make the library read or allocate.
    struct LimitSettings
    {
        uint64_t maxImageArea;
        uint64_t maxItemDataSize;
        uint64_t tileStreamAllowance;
        uint64_t tileStreamExpansion;
        uint64_t maxICCProfileSize;
        uint64_t maxOverlayLayers;
        uint64_t maxEXIFSize;
        uint64_t maxConversionMemory;
        uint64_t overlayLayerAreaAllowance;
        uint64_t overlayLayerAreaFactor;
    };

    // What a File accepts: wideMode takes every HEVC-coded still image; limits bound it.
    struct FileOptions
    {
        bool wideMode;
        LimitSettings limits;
    };
}

// File(path, options) has an entry point of its own (CSharp_new_File_WithOptions): declared
// as a second constructor, it would give CSharp_new_File an overload number.
%pragma(csharp) imclasscode=%{
  [global::System.Runtime.InteropServices.DllImport("$dllimport", EntryPoint="CSharp_new_File_WithOptions")]
  public static extern global::System.IntPtr new_File_WithOptions(global::System.Runtime.InteropServices.HandleRef path, global::System.Runtime.InteropServices.HandleRef options);
%}
%typemap(cscode) HEIC::File %{
  public File(Path path, FileOptions options) : this($imclassname.new_File_WithOptions(Path.getCPtr(path), FileOptions.getCPtr(options)), true) {
    if ($imclassname.SWIGPendingException.Pending) throw $imclassname.SWIGPendingException.Retrieve();
  }
%}

// The documented PNG file, a constant of the proxy rather than an entry point.
%csconst(1) HEIC::Converter::DocumentedPNG;

namespace HEIC
{
    class BitmapImage
    {
    public:
        BitmapImage();
        BitmapImage(ImageSize size);
        ImageSize GetDimensions() const;
        const std::vector<uint8_t>& GetData() const;
        void WriteTiles(const HEIC::TileList& tiles);
        void Rotate90DegreesCW();
        void Rotate180DegreesCW();
        void Rotate270DegreesCW();
        void Rotate90DegreesCCW();
        void Rotate180DegreesCCW();
        void Rotate270DegreesCCW();
    };

    class Converter
    {
    public:
        enum class OutputFormat
        {
            JPEG = 0,
            PNG = 1,
            TIFF = 2,
            WebP = 3
        };

        Converter();
        void SetProgressCallback(std::function<void (double, const std::string&)> callback);
        void SetDecodingThreads(unsigned int count);
        unsigned int GetDecodingThreads() const;
        void SetThumbnailFallback(unsigned int longestSide);
        unsigned int GetThumbnailFallback() const;
        static const int DocumentedPNG = -1;
        void SetPNGCompressionLevel(int level);
        int GetPNGCompressionLevel() const;
        void SetMetadataMode(MetadataMode mode);
        MetadataMode GetMetadataMode() const;
        void SetWideMode(bool enabled);
        bool GetWideMode() const;
        void SetHDRMode(HDRMode mode);
        HDRMode GetHDRMode() const;
        void SetSDRPrimaries(SDRPrimaries primaries);
        SDRPrimaries GetSDRPrimaries() const;
        void SetUltraHDR(bool enabled);
        bool GetUltraHDR() const;
        void SetMaxSide(unsigned int longestSide);
        unsigned int GetMaxSide() const;
        void SetThumbnailSize(unsigned int longestSide);
        unsigned int GetThumbnailSize() const;
        void SetSRGBConversion(const SRGBConversion& conversion);
        SRGBConversion GetSRGBConversion() const;
        // level has no default here (-1 gives zlib's): a default would split the entry point in two.
        void SetTIFFCompression(TIFFCompression compression, int level);
        TIFFCompression GetTIFFCompression() const;
        int GetTIFFCompressionLevel() const;
        void SetWebPLossless(bool lossless);
        bool GetWebPLossless() const;
        void SetLimits(const LimitSettings& limits);
        LimitSettings GetLimits() const;
        // thumbnail has no default here: a default would split the entry point in two.
        uint64_t EstimateMemory(const Path& input, OutputFormat format, bool thumbnail) const;
        void Convert(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF) const;
        void Convert(const std::map<HEIC::Path, HEIC::Path, std::less<HEIC::Path> >& files, OutputFormat format, unsigned int quality, bool keepEXIF) const;
        void Convert(const std::vector<HEIC::Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality, bool keepEXIF) const;
        // Any image of the file by its item ID; an auxiliary one as its image shows it.
        void ConvertImage(const Path& input, unsigned int itemID, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF) const;
        // Every frame of the main picture track, written to the paths that FramePath names.
        void ConvertFrames(const Path& input, const Path& output, OutputFormat format, unsigned int quality) const;
        static Path FramePath(const Path& output, uint64_t frame, uint64_t count);
        void ExtractThumbnail(const Path& input, const Path& output, OutputFormat format, unsigned int quality) const;
        void ExtractThumbnail(const std::map<HEIC::Path, HEIC::Path, std::less<HEIC::Path> >& files, OutputFormat format, unsigned int quality) const;
        void ExtractThumbnail(const std::vector<HEIC::Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality) const;
    };

    %csmethodmodifiers File::GetItemReferences "/// <summary>Every reference box from the item, in file order; empty for an item without any. An item the file does not hold: TessalumeException with ErrorCode.NoSuchItem.</summary>\n  public"
    %csmethodmodifiers File::GetItemReferencesTo "/// <summary>Every reference box that names the item, each once, in file order, each with the one item it is from (a thumbnail's \"thmb\", an alpha plane's \"auxl\"). An item the file does not hold: TessalumeException with ErrorCode.NoSuchItem.</summary>\n  public"
    %csmethodmodifiers File::GetItemCodedTiles "/// <summary>Replaces the tile list given with the item's coded tiles, of any codec the library frames (one for a coded item, one per cell for a grid), and returns the item type of their codec (\"hvc1\", \"av01\"), empty when there are none; AV1 only under FileOptions.wideMode. An item the file does not hold: TessalumeException with ErrorCode.NoSuchItem; the library's other failures as GetItemHEVCTiles.</summary>\n  public"
    class File
    {
    public:
        File(const Path& path);
        std::string GetPath() const;
        std::shared_ptr<ISOBMFF::File> GetISOFile() const;
        unsigned int GetPrimaryItemID() const;
        unsigned int GetPrimaryThumbnailID() const;
        std::vector<unsigned int> GetAllItemIDs() const;
        std::shared_ptr<ISOBMFF::INFE> GetItemInfo(unsigned int itemID) const;
        std::string GetItemType(unsigned int itemID) const;
        std::vector<unsigned int> GetLinkedItemIDs(unsigned int itemID) const;
        std::vector<std::shared_ptr<ISOBMFF::Box> > GetItemProperties(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::HVCC> GetItemHEVCConfiguration(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::ISPE> GetItemSpacialExtents(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::IROT> GetItemRotation(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::COLR> GetItemColorInformations(unsigned int itemID) const;
        ImageSize GetItemDimensions(unsigned int itemID) const;
        void GetItemData(unsigned int itemID, std::vector<uint8_t>& out) const;
        void GetItemHEVCTiles(unsigned int itemID, HEIC::TileList& out) const;
        ImageSize GetItemUprightSize(unsigned int itemID) const;
        unsigned int GetItemAlphaID(unsigned int itemID) const;
        std::string GetConversionRefusal(unsigned int itemID) const;
        DynamicRange GetItemDynamicRange(unsigned int itemID) const;
        std::vector<unsigned int> GetTopLevelImageIDs() const;
        unsigned int GetAuxiliaryImageOwner(unsigned int itemID) const;
        GainMapDescription GetItemGainMap(unsigned int itemID) const;
        std::vector<unsigned int> GetAuxiliaryImageIDs(unsigned int itemID) const;
        AuxiliaryImage GetAuxiliaryImage(unsigned int auxiliaryID) const;
        std::shared_ptr<ISOBMFF::AV1C> GetItemAV1Configuration(unsigned int itemID) const;
        std::vector<unsigned int> GetTrackIDs() const;
        TrackInfo GetTrack(unsigned int trackID) const;
        unsigned int GetMainPictureTrackID() const;
        TrackSampleList GetTrackSamples(unsigned int trackID) const;
        ItemReferences GetItemReferences(unsigned int itemID) const;
        ItemReferences GetItemReferencesTo(unsigned int itemID) const;
        std::string GetItemCodedTiles(unsigned int itemID, HEIC::TileList& out) const;
    };

    class HEVCDecoder
    {
    public:
        HEVCDecoder();
        void Decode(const HEIC::TileList& in, HEIC::TileList& out);
        void Decode(const HEIC::Tile& in, HEIC::Tile& out);
    };

    class JPEGEncoder
    {
    public:
        enum class ColorSpace
        {
            RGB = 0,
            YCbCr = 1
        };

        JPEGEncoder();
        unsigned int GetQuality() const;
        void SetQuality(unsigned int quality);
        std::vector<uint8_t> GetEXIFData() const;
        std::vector<uint8_t> GetICCProfile() const;
        void SetEXIFData(const std::vector<uint8_t> data);
        void SetICCProfile(const std::vector<uint8_t> data);
        void EncodeRGB(const std::vector<uint8_t> data, ImageSize size, std::vector<uint8_t>& out) const;
        void EncodeYCbCr(const std::vector<uint8_t> data, ImageSize size, std::vector<uint8_t>& out) const;
        void Encode(const std::vector<uint8_t> data, ImageSize size, ColorSpace colorSpace, std::vector<uint8_t>& out) const;
    };

    class PNGEncoder
    {
    public:
        PNGEncoder();
        void Encode(const std::vector<uint8_t> data, ImageSize size, std::vector<uint8_t>& out) const;
    };

    class Task
    {
    public:
        Task(std::function<void (void)> function);
        static void Log(const std::string& message);
        void SetLogMessageCallback(std::function<void (const std::string&)> callback);
        void Run();
        void WaitUntilFinished() const;
    };

    // The ErrorCode (Tessalume/Error.hpp) of the last failure that the general exception
    // callbacks reported on the calling thread; 0 when that one was not the library's
    // HEIC::Error (std::bad_alloc, say), and before any.
    int GetLastErrorCode();
    // The nested causes of that failure, outermost first ("what: deeper"), as the tool shows
    // them with -v; empty when it had none.
    std::string GetLastErrorCause();

    class YUV420PDecoder
    {
    public:
        YUV420PDecoder();
        void DecodeToRGB(const HEIC::TileList& in, HEIC::TileList& out) const;
        void DecodeToRGB(const HEIC::Tile& in, HEIC::Tile& out) const;
        void DecodeToRGB(const std::vector<uint8_t> data, ImageSize size, std::vector<uint8_t>& out) const;
        void DecodeToYCbCr(const HEIC::TileList& in, HEIC::TileList& out) const;
        void DecodeToYCbCr(const HEIC::Tile& in, HEIC::Tile& out) const;
        void DecodeToYCbCr(const std::vector<uint8_t> data, ImageSize size, std::vector<uint8_t>& out) const;
    };
}
