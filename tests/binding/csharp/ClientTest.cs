// A managed client of Tessalink: the proxies generated from binding/HEIC.i, called as a C#
// program would, against the libraries of this build.
//
//     mono TessalinkClientTest.exe <sample.heic> <output directory> <fixture directory>
//
// The fixture directory holds the writer's files of tests/binding/csharp/MakeFixtures.cpp.
// Exits with 0 when every check holds; prints each failed check.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using Tessalume;

static class ClientTest
{
    static int failures = 0;
    static int checks = 0;

    static void Check(bool condition, string what)
    {
        ++checks;
        if (!condition)
        {
            ++failures;
            Console.WriteLine("FAILED: " + what);
        }
    }

    // Runs action and checks that it throws exactly T; returns the exception (or null).
    static T Throws<T>(Action action, string what) where T : Exception
    {
        try
        {
            action();
        }
        catch (Exception e)
        {
            Check(e.GetType() == typeof(T), what + ": expected " + typeof(T).Name + ", got " + e.GetType().Name + " (" + e.Message + ")");
            return e as T;
        }
        Check(false, what + ": expected " + typeof(T).Name + ", nothing was thrown");
        return null;
    }

    static byte[] Start(string file, int count)
    {
        return System.IO.File.ReadAllBytes(file).Take(count).ToArray();
    }

    static readonly byte[] JPEGStart = { 0xFF, 0xD8, 0xFF };
    static readonly byte[] PNGStart = { 0x89, (byte)'P', (byte)'N', (byte)'G', 0x0D, 0x0A, 0x1A, 0x0A };

    // Tessalume's own plain export: progress reports for callers that cannot build a std::function.
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    delegate void ProgressFunction(double value, IntPtr text);

    [DllImport("Tessalume", EntryPoint = "HEIC_Converter_SetProgressCallback")]
    static extern void SetProgressCallback(HandleRef converter, ProgressFunction function);

    static string Utf8(IntPtr text)
    {
        if (text == IntPtr.Zero)
            return null;
        int length = 0;
        while (Marshal.ReadByte(text, length) != 0)
            ++length;
        byte[] bytes = new byte[length];
        Marshal.Copy(text, bytes, 0, length);
        return System.Text.Encoding.UTF8.GetString(bytes);
    }

    static void ConvertsWithProgress(string sample, string output)
    {
        var reports = new List<KeyValuePair<double, string>>();
        ProgressFunction progress = (value, text) => reports.Add(new KeyValuePair<double, string>(value, Utf8(text)));
        using (var converter = new Converter())
        {
            SetProgressCallback(Converter.getCPtr(converter), progress);
            string jpeg = System.IO.Path.Combine(output, "sample.jpg");
            string png = System.IO.Path.Combine(output, "sample.png");
            converter.Convert(new Path(sample), new Path(jpeg), Converter.OutputFormat.JPEG, 90, false);
            var first = reports.ToList();
            converter.Convert(new Path(sample), new Path(png), Converter.OutputFormat.PNG, 90, false);
            Check(System.IO.File.Exists(jpeg) && Start(jpeg, 3).SequenceEqual(JPEGStart), "Convert writes a JPEG file");
            Check(System.IO.File.Exists(png) && Start(png, 8).SequenceEqual(PNGStart), "Convert writes a PNG file");

            Check(first.Count >= 2 && reports.Count >= 2 * first.Count, "progress reports arrive through HEIC_Converter_SetProgressCallback");
            Check(first.Count > 0 && first[0].Key == 0.0 && first[0].Value == "sample.heic - Reading HEIC file",
                  "the first report is 0 with the reading text, got " + (first.Count > 0 ? first[0].Value : "none"));
            Check(first.Count > 0 && first[first.Count - 1].Key == 1.0, "a conversion's last report is 1");
            Check(first.Zip(first.Skip(1), (a, b) => a.Key <= b.Key).All(x => x), "progress never goes back within a file");

            int before = reports.Count;
            SetProgressCallback(Converter.getCPtr(converter), null);
            converter.Convert(new Path(sample), new Path(jpeg), Converter.OutputFormat.JPEG, 50, true);
            Check(reports.Count == before, "a null progress function removes the callback");

            // A map of inputs to outputs and a list of inputs into a directory.
            using (var files = new Map_Path_Path())
            {
                files.Add(new Path(sample), new Path(System.IO.Path.Combine(output, "mapped.png")));
                converter.Convert(files, Converter.OutputFormat.PNG, 90, false);
                Check(System.IO.File.Exists(System.IO.Path.Combine(output, "mapped.png")), "Convert of a map writes its output");
            }
            string directory = System.IO.Path.Combine(output, "batch");
            System.IO.Directory.CreateDirectory(directory);
            using (var inputs = new Vector_Path())
            {
                inputs.Add(new Path(sample));
                converter.ExtractThumbnail(inputs, new Path(directory), Converter.OutputFormat.JPEG, 80);
                Check(System.IO.Directory.GetFiles(directory).Length == 1, "ExtractThumbnail of a list writes into the directory");
            }
        }
        GC.KeepAlive(progress);
    }

    static void ReadsItems(string sample)
    {
        using (var file = new File(new Path(sample)))
        {
            Check(file.GetPath() == sample, "File.GetPath");
            uint primary = file.GetPrimaryItemID();
            uint thumbnail = file.GetPrimaryThumbnailID();
            Check(primary != 0 && thumbnail != 0 && primary != thumbnail, "primary item and thumbnail");
            Check(file.GetItemType(primary) == "grid", "the primary item is a grid, got " + file.GetItemType(primary));
            Check(file.GetItemType(thumbnail) == "hvc1", "the thumbnail is an hvc1 item");

            Vector_UnsignedInt ids = file.GetAllItemIDs();
            Check(ids.Count >= 3 && ids.Contains(primary) && ids.Contains(thumbnail), "GetAllItemIDs lists the items");
            var types = ids.Select(id => file.GetItemType(id)).ToList();
            Check(types.Count(t => t == "hvc1") >= 2 && types.Contains("Exif"), "item types: " + string.Join(",", types));

            Vector_UnsignedInt tiles = file.GetLinkedItemIDs(primary);
            Check(tiles.Count == 6, "the grid links its six tiles, got " + tiles.Count);
            ImageSize size = file.GetItemDimensions(primary);
            Check(size.width == 1440 && size.height == 960, "grid dimensions " + size.width + "x" + size.height);

            using (var data = new Vector_UnsignedChar())
            {
                file.GetItemData(tiles[0], data);
                Check(data.Count > 0, "GetItemData fills the byte vector");
            }
        }
    }

    static void NumberVectors()
    {
        var ids = new Vector_UnsignedInt();
        foreach (uint id in new uint[] { 5, 6, 7, 6 })
            ids.Add(id);
        Check(ids.Count == 4 && ids[2] == 7, "Vector_UnsignedInt add and read");
        Check(ids.IndexOf(6) == 1 && ids.LastIndexOf(6) == 3 && ids.IndexOf(9) == -1, "IndexOf and LastIndexOf");
        Check(ids.Remove(6) && ids.SequenceEqual(new uint[] { 5, 7, 6 }), "Remove takes the first equal element");
        ids.Insert(3, 8);
        ids.Reverse();
        Check(ids.SequenceEqual(new uint[] { 8, 6, 7, 5 }), "Insert at the end and Reverse");
        Check(ids.GetRange(4, 0).Count == 0, "an empty range at the end");
        ids.RemoveRange(1, 2);
        Check(ids.SequenceEqual(new uint[] { 8, 5 }), "RemoveRange");

        var e1 = Throws<ArgumentOutOfRangeException>(() => { var x = ids[2]; }, "reading at the size");
        Check(e1 != null && e1.ParamName == "index", "the index is named");
        Throws<ArgumentOutOfRangeException>(() => ids.Insert(3, 1), "Insert beyond the size");
        var e2 = Throws<ArgumentException>(() => ids.GetRange(1, int.MaxValue), "a range beyond the end");
        Check(e2 != null && e2.Message.StartsWith("invalid range"), "invalid range message");
        var e3 = Throws<ArgumentOutOfRangeException>(() => ids.RemoveRange(ids.Count + 5, -1), "a negative count");
        Check(e3 != null && e3.ParamName == "count", "the count is tested before the range");
        var e4 = Throws<ArgumentOutOfRangeException>(() => new Vector_UnsignedInt(-1), "a negative capacity");
        Check(e4 != null && e4.ParamName == "capacity", "the capacity is named");
        Check(ids.SequenceEqual(new uint[] { 8, 5 }), "failed calls leave the vector unchanged");

        var bytes = new Vector_UnsignedChar(new byte[] { 1, 2, 3 });
        bytes.AddRange(Vector_UnsignedChar.Repeat(9, 2));
        bytes.SetRange(0, new Vector_UnsignedChar(new byte[] { 4 }));
        Check(bytes.SequenceEqual(new byte[] { 4, 2, 3, 9, 9 }), "Vector_UnsignedChar Repeat, AddRange, SetRange");
        Throws<ArgumentOutOfRangeException>(() => bytes.SetRange(5, new Vector_UnsignedChar(new byte[] { 1 })), "SetRange past the end");
        bytes.Dispose();
        ids.Dispose();
    }

    static void PathContainers()
    {
        var paths = new Vector_Path();
        paths.Add(new Path("b"));
        paths.Insert(0, new Path("a"));
        Path element = paths[1];
        paths[1] = new Path("c");
        Check(element.GetString() == "c", "Vector_Path getitem designates the element itself");
        Check(paths.Count == 2 && paths[0].GetString() == "a", "Vector_Path read");
        Throws<ArgumentOutOfRangeException>(() => { var x = paths[2]; }, "Vector_Path at the size");
        Throws<ArgumentNullException>(() => paths.Add(null), "a null Path element");

        var map = new Map_Path_Path();
        foreach (string key in new[] { "C:\\b", "C:\\A", "C:\\a" })
            map.Add(new Path(key), new Path(key + ".jpg"));
        var keys = map.Keys.Select(k => k.GetString()).ToArray();
        Check(keys.SequenceEqual(new[] { "C:\\A", "C:\\a", "C:\\b" }), "map keys in byte-wise order: " + string.Join(" ", keys));
        Check(map[new Path("C:\\a")].GetString() == "C:\\a.jpg", "map lookup");
        map[new Path("C:\\a")] = new Path("other.jpg");
        Check(map.Count == 3 && map[new Path("C:\\a")].GetString() == "other.jpg", "setting a present key replaces its value");
        var e1 = Throws<ArgumentOutOfRangeException>(() => map.Add(new Path("C:\\b"), new Path("x")), "adding a present key");
        Check(e1 != null && e1.ParamName == "key already exists", "key already exists");
        var e2 = Throws<ArgumentOutOfRangeException>(() => { var x = map[new Path("C:\\z")]; }, "reading an absent key");
        Check(e2 != null && e2.ParamName == "key not found", "key not found");
        Check(map.Remove(new Path("C:\\A")) && !map.ContainsKey(new Path("C:\\A")) && map.Count == 2, "map Remove");
        var copy = new Map_Path_Path(map);
        map.Clear();
        Check(map.Count == 0 && copy.Count == 2, "map copy and Clear");
        map.Dispose();
        copy.Dispose();
        paths.Dispose();
    }

    static void NullArguments()
    {
        var e1 = Throws<ArgumentNullException>(() => new File(null), "File of a null Path");
        Check(e1 != null && e1.Message == "HEIC::Path const & type is null", "null Path message: " + (e1 == null ? "" : e1.Message));
        var e2 = Throws<ArgumentNullException>(() => new Path((string)null), "Path of a null string");
        Check(e2 != null && e2.Message == "null wstring", "null wstring message");
        var e3 = Throws<ArgumentNullException>(() => Task.Log(null), "Task.Log of a null string");
        Check(e3 != null && e3.Message == "null string", "null string message");
        using (var converter = new Converter())
        {
            var e4 = Throws<ArgumentNullException>(() => converter.Convert(null, Converter.OutputFormat.JPEG, 90, false), "Convert of a null map");
            Check(e4 != null && e4.Message == "std::map< HEIC::Path,HEIC::Path,std::less< HEIC::Path > > const & type is null", "null map message");
        }
        using (var encoder = new JPEGEncoder())
        {
            var e5 = Throws<ArgumentNullException>(() => encoder.EncodeRGB(null, null, null), "EncodeRGB of nulls");
            Check(e5 != null && e5.Message == "Attempt to dereference null std::vector< uint8_t > const", "the pixels are tested first");
        }
    }

    static void FailuresOfTheLibrary(string output)
    {
        string invalid = System.IO.Path.Combine(output, "invalid.heic");
        System.IO.File.WriteAllBytes(invalid, System.Text.Encoding.ASCII.GetBytes("this is not a HEIC file"));
        var e1 = Throws<NotHEIFException>(() => new File(new Path(invalid)), "File of an invalid file");
        Check(e1 != null && e1.Message.Length > 0, "the library's message arrives");
        Check(HEIC.GetLastErrorCode() == 4, "the failure's code (NotHEIF) is there to be asked for, got " + HEIC.GetLastErrorCode());
        Check(e1 != null && e1.Code == ErrorCode.NotHEIF && e1 is ApplicationException, "the exception carries the code and is still an ApplicationException");
        Check(e1 != null && e1.Cause != null && e1.Cause == HEIC.GetLastErrorCause(), "the parser's reason is the cause: " + (e1 == null ? "" : e1.Cause));
        Throws<NotHEIFException>(
            () => new Converter().Convert(new Path(invalid), new Path(System.IO.Path.Combine(output, "invalid.jpg")), Converter.OutputFormat.JPEG, 90, false),
            "Convert of an invalid file");
        Check(!System.IO.File.Exists(System.IO.Path.Combine(output, "invalid.jpg")), "nothing is written for an invalid file");
        using (var encoder = new PNGEncoder())
        {
            var size = new ImageSize();
            size.width = 4;
            size.height = 4;
            var e2 = Throws<TessalumeException>(() => encoder.Encode(new Vector_UnsignedChar(new byte[] { 1 }), size, new Vector_UnsignedChar()), "PNG of too few pixels");
            Check(e2 != null && e2.Code == ErrorCode.InvalidArgument, "pixels that do not match their size are an invalid argument");
        }
    }

    // A proxy used after Dispose hands the library a null object: ObjectDisposedException, and
    // the process goes on.
    static void DisposedObjects(string sample)
    {
        var converter = new Converter();
        var file = new File(new Path(sample));
        var path = new Path(sample);
        var limits = new LimitSettings();
        var ids = new Vector_UnsignedInt();
        var paths = new Map_Path_Path();
        var size = new ImageSize();
        var tiles = new TileList();
        foreach (IDisposable disposable in new IDisposable[] { converter, file, path, limits, ids, paths, size, tiles })
            disposable.Dispose();
        converter.Dispose();  // twice is nothing
        var calls = new List<KeyValuePair<string, Action>>
        {
            new KeyValuePair<string, Action>("Converter.Convert", () => converter.Convert(new Path(sample), new Path("x.jpg"), Converter.OutputFormat.JPEG, 90, false)),
            new KeyValuePair<string, Action>("Converter.GetDecodingThreads", () => converter.GetDecodingThreads()),
            new KeyValuePair<string, Action>("File.GetPrimaryItemID", () => file.GetPrimaryItemID()),
            new KeyValuePair<string, Action>("Path.GetString", () => path.GetString()),
            new KeyValuePair<string, Action>("LimitSettings.maxImageArea", () => { var unused = limits.maxImageArea; }),
            new KeyValuePair<string, Action>("Vector_UnsignedInt.Count", () => { var unused = ids.Count; }),
            new KeyValuePair<string, Action>("Map_Path_Path.Count", () => { var unused = paths.Count; }),
            new KeyValuePair<string, Action>("ImageSize.width", () => { var unused = size.width; }),
            new KeyValuePair<string, Action>("TileList.size", () => tiles.size()),
        };
        foreach (var call in calls)
            Throws<ObjectDisposedException>(call.Value, call.Key + " after Dispose");
    }

    static void NonASCIIPaths(string sample, string output)
    {
        string name = "Fotoğraf 日本 \U0001F600.heic";
        var path = new Path(System.IO.Path.Combine(output, name));
        Check(path.GetString() == System.IO.Path.Combine(output, name), "a non-ASCII path round-trips: " + path.GetString());
        Check(path.GetFilename() == name && path.GetFilenameWithoutExtension() == "Fotoğraf 日本 \U0001F600", "its file name");

        System.IO.File.Copy(sample, path.GetString(), true);
        string jpeg = System.IO.Path.Combine(output, "Ausgabe ü \U0001F600.jpg");
        new Converter().Convert(path, new Path(jpeg), Converter.OutputFormat.JPEG, 85, false);
        Check(System.IO.File.Exists(jpeg), "a file with a non-ASCII name converts to a non-ASCII name");
        using (var file = new File(path))
            Check(file.GetPath() == path.GetString(), "File.GetPath of a non-ASCII path");
    }

    static void Toolkit()
    {
        var size = new ImageSize();
        Check(size.width == 0 && size.height == 0, "a new ImageSize is 0 x 0");
        size.width = 2;
        size.height = 3;
        using (var bitmap = new BitmapImage(size))
        {
            Vector_UnsignedChar data = bitmap.GetData();
            Check(data.Count == 18, "a 2 x 3 canvas holds 18 bytes");
            bitmap.Rotate90DegreesCW();
            ImageSize turned = bitmap.GetDimensions();
            Check(turned.width == 3 && turned.height == 2, "Rotate90DegreesCW swaps the sides");
        }
        using (var encoder = new JPEGEncoder())
        {
            encoder.SetQuality(150);
            Check(encoder.GetQuality() == 100, "the quality is capped at 100");
            encoder.SetEXIFData(new Vector_UnsignedChar(new byte[] { 1, 2 }));
            Check(encoder.GetEXIFData().SequenceEqual(new byte[] { 1, 2 }), "the EXIF block is kept");
            var pixels = new Vector_UnsignedChar(Enumerable.Repeat((byte)128, 8 * 8 * 3).ToArray());
            var eight = new ImageSize();
            eight.width = 8;
            eight.height = 8;
            var encoded = new Vector_UnsignedChar();
            encoder.EncodeRGB(pixels, eight, encoded);
            Check(encoded.Take(3).SequenceEqual(JPEGStart), "EncodeRGB into a managed-side vector");
            var unknown = Throws<ArgumentOutOfRangeException>(() => encoder.Encode(pixels, eight, (JPEGEncoder.ColorSpace)2, encoded), "a colour space of neither layout");
            Check(unknown != null && unknown.ParamName == "colorSpace", "the colour space is named");
            Check(encoded.Take(3).SequenceEqual(JPEGStart), "and the vector is left as it was");
        }
    }

    // The toolkit road, with the tile exports that the binding adds: an item's tiles, decoded,
    // converted, placed on a canvas and encoded.
    static void TilesToPNG(string sample, string output)
    {
        using (var file = new File(new Path(sample)))
        {
            uint primary = file.GetPrimaryItemID();
            var coded = new TileList();
            file.GetItemHEVCTiles(primary, coded);
            Check(coded.size() == 6, "six coded tiles, got " + coded.size());
            var decoded = new TileList();
            new HEVCDecoder().Decode(coded, decoded);
            var pixels = new TileList();
            new YUV420PDecoder().DecodeToRGB(decoded, pixels);
            Check(pixels.size() == 6, "six converted tiles");
            Tile first = pixels.getitem(0);
            Check(first.GetSize().width == 512 && first.GetSize().height == 512 && first.GetData().Count == 512 * 512 * 3,
                  "a converted tile holds 512 x 512 RGB pixels");
            var e = Throws<ArgumentOutOfRangeException>(() => pixels.getitem(6), "a tile beyond the list");
            Check(e != null && e.ParamName == "index", "the tile index is named");

            using (var bitmap = new BitmapImage(file.GetItemDimensions(primary)))
            {
                bitmap.WriteTiles(pixels);
                var encoded = new Vector_UnsignedChar();
                new PNGEncoder().Encode(bitmap.GetData(), bitmap.GetDimensions(), encoded);
                string png = System.IO.Path.Combine(output, "toolkit.png");
                System.IO.File.WriteAllBytes(png, encoded.ToArray());
                Check(Start(png, 8).SequenceEqual(PNGStart), "the canvas of the tiles encodes to PNG");
            }
        }
    }

    // A PNG file's IHDR: width, height, bit depth and colour type.
    static uint[] PNGHeader(string file)
    {
        byte[] start = Start(file, 26);
        Func<int, uint> at = offset => (uint)(start[offset] << 24 | start[offset + 1] << 16 | start[offset + 2] << 8 | start[offset + 3]);
        return new uint[] { at(16), at(20), start[24], start[25] };
    }

    static bool Contains(byte[] data, byte[] part)
    {
        for (int i = 0; i + part.Length <= data.Length; ++i)
        {
            int j = 0;
            while (j < part.Length && data[i + j] == part[j])
                ++j;
            if (j == part.Length)
                return true;
        }
        return false;
    }

    // An APP1 segment whose identifier is the EXIF one.
    static bool HasEXIFSegment(string jpeg)
    {
        byte[] data = System.IO.File.ReadAllBytes(jpeg);
        for (int i = 0; i + 10 <= data.Length; ++i)
            if (data[i] == 0xFF && data[i + 1] == 0xE1 && data[i + 4] == (byte)'E' && data[i + 5] == (byte)'x' &&
                data[i + 6] == (byte)'i' && data[i + 7] == (byte)'f' && data[i + 8] == 0 && data[i + 9] == 0)
                return true;
        return false;
    }

    static bool HasPNGChunk(string png, string type)
    {
        return Contains(System.IO.File.ReadAllBytes(png), System.Text.Encoding.ASCII.GetBytes(type));
    }

    // Every setting starts at the library's documented behaviour and reads back what was set.
    static void ConverterSettings()
    {
        using (var converter = new Converter())
        {
            Check(converter.GetDecodingThreads() == 1, "one decoding thread by default");
            Check(converter.GetThumbnailFallback() == 0, "no thumbnail fallback by default");
            Check(converter.GetPNGCompressionLevel() == Converter.DocumentedPNG && Converter.DocumentedPNG == -1,
                  "the documented PNG by default");
            Check(converter.GetMetadataMode() == MetadataMode.Documented, "the documented metadata by default");
            Check(!converter.GetWideMode(), "the strict rules by default");
            Check(converter.GetHDRMode() == HDRMode.Documented && converter.GetSDRPrimaries() == SDRPrimaries.SRGB,
                  "HDR samples read as SDR by default");
            converter.SetHDRMode(HDRMode.ToneMap);
            converter.SetSDRPrimaries(SDRPrimaries.DisplayP3);
            Check(converter.GetHDRMode() == HDRMode.ToneMap && converter.GetSDRPrimaries() == SDRPrimaries.DisplayP3, "the HDR settings read back");
            Throws<ArgumentOutOfRangeException>(() => converter.SetHDRMode((HDRMode)9), "an HDR mode the library does not know");

            converter.SetDecodingThreads(4);
            converter.SetThumbnailFallback(320);
            converter.SetPNGCompressionLevel(9);
            converter.SetMetadataMode(MetadataMode.Strip);
            converter.SetWideMode(true);
            Check(converter.GetDecodingThreads() == 4 && converter.GetThumbnailFallback() == 320 &&
                  converter.GetPNGCompressionLevel() == 9 && converter.GetMetadataMode() == MetadataMode.Strip &&
                  converter.GetWideMode(), "the settings read back");

            var e = Throws<ArgumentOutOfRangeException>(() => converter.SetMetadataMode((MetadataMode)7), "a metadata mode the library does not know");
            Check(e != null && e.ParamName == "mode", "the mode is named");
            Check(converter.GetMetadataMode() == MetadataMode.Strip, "an unknown mode leaves the setting as it was");

            converter.SetMetadataMode(MetadataMode.Documented);
            converter.SetWideMode(false);
            converter.SetPNGCompressionLevel(Converter.DocumentedPNG);
            Check(converter.GetMetadataMode() == MetadataMode.Documented && !converter.GetWideMode() &&
                  converter.GetPNGCompressionLevel() == -1, "the settings go back to the defaults");
        }
        var options = new FileOptions();
        Check(!options.wideMode, "FileOptions: the strict rules by default");
        options.wideMode = true;
        Check(options.wideMode, "FileOptions.wideMode reads back");
        LimitSettings own = options.limits;
        Check(own.maxImageArea == 512UL * 1024 * 1024 && own.maxOverlayLayers == 1024, "the options start at the library's limits");
        var limits = new LimitSettings();
        limits.maxImageArea = 1000;
        limits.maxOverlayLayers = 3;
        options.limits = limits;
        Check(own.maxImageArea == 1000 && own.maxOverlayLayers == 3 && own.maxItemDataSize == 1024UL * 1024 * 1024,
              "setting the limits copies them into the options");
        limits.maxImageArea = 5;
        Check(options.limits.maxImageArea == 1000, "the options keep their own copy");
        var nullLimits = Throws<ArgumentNullException>(() => options.limits = null, "null limits");
        Check(nullLimits != null && nullLimits.Message == "Attempt to dereference null HEIC::LimitSettings", "null limits message");
        limits.Dispose();
        GC.KeepAlive(options);
        options.Dispose();
    }

    // Files that the strict rules refuse convert in the wide mode; File under either rules
    // says why or how large the upright picture is.
    static void WideMode(string fixtures, string output)
    {
        string deep = System.IO.Path.Combine(fixtures, "deep.heic");
        string mono = System.IO.Path.Combine(fixtures, "mono.heic");
        string deepPNG = System.IO.Path.Combine(output, "deep.png");
        string monoJPEG = System.IO.Path.Combine(output, "mono.jpg");

        using (var strict = new File(new Path(deep)))
        {
            uint primary = strict.GetPrimaryItemID();
            Check(strict.GetConversionRefusal(primary) == "10-bit pictures need the wider mode",
                  "the strict rules' refusal: " + strict.GetConversionRefusal(primary));
        }
        var options = new FileOptions();
        options.wideMode = true;
        using (var file = new File(new Path(deep), options))
        {
            uint primary = file.GetPrimaryItemID();
            Check(file.GetConversionRefusal(primary) == "", "no refusal in the wide mode: " + file.GetConversionRefusal(primary));
            ImageSize stored = file.GetItemDimensions(primary);
            ImageSize upright = file.GetItemUprightSize(primary);
            Check(stored.width == 64 && stored.height == 48, "stored size " + stored.width + "x" + stored.height);
            Check(upright.width == 48 && upright.height == 64, "upright size " + upright.width + "x" + upright.height);
            Check(file.GetItemAlphaID(primary) != 0 && file.GetItemAlphaID(primary) != primary, "the image's alpha plane");
            Check(file.GetItemDynamicRange(primary) == DynamicRange.SDR, "an SDR photo");
            // Every picture: the images the file shows, and its alpha plane by item ID.
            Vector_UnsignedInt images = file.GetTopLevelImageIDs();
            Check(images.Count == 1 && images[0] == primary, "the one image the file shows");
            uint alpha = file.GetItemAlphaID(primary);
            Check(file.GetAuxiliaryImageOwner(alpha) == primary && file.GetAuxiliaryImageOwner(primary) == 0, "the alpha plane's image");
            string alphaPNG = System.IO.Path.Combine(output, "deep-alpha.png");
            new Converter().ConvertImage(new Path(deep), alpha, new Path(alphaPNG), Converter.OutputFormat.PNG, 90, false);
            Check(new System.IO.FileInfo(alphaPNG).Length > 0, "the alpha plane converted by its item ID");
            Throws<TessalumeException>(() => new Converter().ConvertImage(new Path(deep), 4242, new Path(alphaPNG), Converter.OutputFormat.PNG, 90, false),
                                       "an item the file does not hold");
        }
        using (var hlg = new File(new Path(System.IO.Path.Combine(fixtures, "hlg.heic")), options))
            Check(hlg.GetItemDynamicRange(hlg.GetPrimaryItemID()) == DynamicRange.HLG, "an HLG photo");
        // The options' limits bound what the File accepts.
        string overlay = System.IO.Path.Combine(fixtures, "overlay.heic");
        var oneLayer = new FileOptions();
        oneLayer.wideMode = true;
        oneLayer.limits.maxOverlayLayers = 1;
        using (var file = new File(new Path(overlay), oneLayer))
            Check(file.GetConversionRefusal(file.GetPrimaryItemID()) == "Overlay of 2 layers exceeds the limit of 1",
                  "an overlay over the layer bound: " + file.GetConversionRefusal(file.GetPrimaryItemID()));
        using (var file = new File(new Path(overlay), options))
            Check(file.GetConversionRefusal(file.GetPrimaryItemID()) == "", "the overlay under the library's limits");
        Throws<ArgumentNullException>(() => new File(new Path(deep), null), "File of null options");
        var e1 = Throws<ArgumentNullException>(() => new File(null, options), "File of a null Path with options");
        Check(e1 != null && e1.Message == "HEIC::Path const & type is null", "the path is tested first");

        using (var converter = new Converter())
        {
            Throws<UnsupportedImageException>(() => converter.Convert(new Path(deep), new Path(deepPNG), Converter.OutputFormat.PNG, 90, false),
                                         "the strict rules refuse a 10-bit image");
            Throws<UnsupportedImageException>(() => converter.Convert(new Path(mono), new Path(monoJPEG), Converter.OutputFormat.JPEG, 90, false),
                                         "the strict rules refuse a monochrome image");
            Check(!System.IO.File.Exists(deepPNG) && !System.IO.File.Exists(monoJPEG), "nothing is written when refused");

            converter.SetWideMode(true);
            converter.Convert(new Path(deep), new Path(deepPNG), Converter.OutputFormat.PNG, 90, false);
            uint[] header = PNGHeader(deepPNG);
            Check(header[0] == 48 && header[1] == 64, "the wide PNG is upright: " + header[0] + "x" + header[1]);
            Check(header[2] == 16 && header[3] == 6, "10 bits with alpha make a 16-bit RGBA PNG: depth " + header[2] + ", colour type " + header[3]);
            converter.Convert(new Path(mono), new Path(monoJPEG), Converter.OutputFormat.JPEG, 90, false);
            Check(System.IO.File.Exists(monoJPEG) && Start(monoJPEG, 3).SequenceEqual(JPEGStart), "a monochrome image converts to JPEG");
        }
    }

    // Carry keeps the EXIF block with upright pixels, in JPEG and PNG; Strip leaves it out.
    // The gain map as File reads it, and Ultra HDR as Converter writes it: the map after the picture.
    static void GainMaps(string fixtures, string output)
    {
        string photo = System.IO.Path.Combine(fixtures, "gainmap.heic");
        using (var file = new File(new Path(photo)))
        {
            GainMapDescription map = file.GetItemGainMap(file.GetPrimaryItemID());
            Check(map.GetMapID() == 2 && map.GetToneMapID() == 4 && map.GetKind() == "tmap", "the tmap and its map: " + map.GetKind() + " " + map.GetProblem());
            Check(map.GetSize().width == 64 && map.GetSize().height == 48, "the map's size");
            Check(Math.Abs(map.GetAlternateHeadroom() - 2) < 1e-6 && Math.Abs(map.GetGainMapMax(0) - 2) < 1e-6 && !map.IsMultichannel(), "its metadata");
            Check(map.GetAuxiliaryType() == "urn:com:apple:photo:2020:aux:hdrgainmap" && map.GetHeadroomSource() == "tmap", "where it was read");
            var e = Throws<TessalumeException>(() => map.GetGamma(3), "a channel beyond the third");
            Check(e != null && e.Code == ErrorCode.InvalidArgument, "the channel is refused as an invalid argument");
            GainMapDescription none = file.GetItemGainMap(1000);
            Check(none.GetMapID() == 0 && none.GetProblem() == "", "no map for an item that is not there");
        }
        using (var converter = new Converter())
        {
            Check(!converter.GetUltraHDR(), "no Ultra HDR by default");
            converter.SetWideMode(true);
            converter.SetUltraHDR(true);
            Check(converter.GetUltraHDR(), "the setting reads back");
            string ultra = System.IO.Path.Combine(output, "ultra.jpg"), sdr = System.IO.Path.Combine(output, "sdr.jpg");
            converter.Convert(new Path(photo), new Path(ultra), Converter.OutputFormat.JPEG, 90, false);
            converter.SetUltraHDR(false);
            converter.Convert(new Path(photo), new Path(sdr), Converter.OutputFormat.JPEG, 90, false);
            byte[] withMap = System.IO.File.ReadAllBytes(ultra), without = System.IO.File.ReadAllBytes(sdr);
            Check(withMap.Length > without.Length && System.Text.Encoding.ASCII.GetString(withMap).Contains("MPF"), "the map follows the picture");
        }
    }

    // Every picture of a file: its images, their auxiliary images, its tracks and their
    // samples; the frames written by ConvertFrames, of an HEVC and an AV1 track.
    static void EveryPicture(string fixtures, string output)
    {
        var options = new FileOptions();
        options.wideMode = true;
        using (var file = new File(new Path(System.IO.Path.Combine(fixtures, "pictures.heic")), options))
        {
            Vector_UnsignedInt images = file.GetTopLevelImageIDs();
            Check(images.Count == 2 && images[0] == file.GetPrimaryItemID(), "the two images the file shows");
            Vector_UnsignedInt maps = file.GetAuxiliaryImageIDs(images[0]);
            Check(maps.Count == 1 && file.GetAuxiliaryImageIDs(images[1]).Count == 0, "the first image's one auxiliary image");
            AuxiliaryImage depth = file.GetAuxiliaryImage(maps[0]);
            Check(depth.GetItemID() == maps[0] && depth.GetKind() == 1 && depth.GetKindName() == "depth", "a depth map: " + depth.GetKindName());
            Check(depth.GetAuxiliaryType() == "urn:mpeg:hevc:2015:auxid:2" && !depth.HasDepthRepresentation() && depth.DescribeDepth() == "",
                  "its URN, and no representation stored: " + depth.GetAuxiliaryType());
            Check(file.GetAuxiliaryImageOwner(maps[0]) == images[0], "the map's image");
            Throws<TessalumeException>(() => file.GetAuxiliaryImage(images[1]), "an image that is no auxiliary image");

            Vector_UnsignedInt tracks = file.GetTrackIDs();
            Check(tracks.Count == 1 && file.GetMainPictureTrackID() == tracks[0], "one track, the main picture track");
            TrackInfo track = file.GetTrack(tracks[0]);
            Check(track.GetTrackID() == tracks[0] && track.GetHandler() == "pict" && track.GetCodec() == "hvc1", "a pict track of hvc1: " + track.GetCodec());
            Check(track.GetSampleCount() == 3 && track.GetSize().width == 64 && track.GetSize().height == 48, "its samples and size");
            Check(track.GetTimescale() == 30 && track.GetDuration() == 3 && Math.Abs(track.GetFrameRate() - 30) < 1e-9 && track.GetEditStart() == 0,
                  "its times: " + track.GetTimescale() + " " + track.GetDuration() + " " + track.GetFrameRate());
            Check(track.GetProblem() == "", "its samples can be given");
            TrackSampleList samples = file.GetTrackSamples(tracks[0]);
            Check(samples.size() == 3 && samples.getitem(0).IsSync() && samples.getitem(0).GetSize() > 0, "the samples, the first a sync sample");
            Check(samples.getitem(2).GetDecodingTime() == 2 && samples.getitem(2).GetCompositionTime() == 2, "the third sample's times");
            Check(samples.getitem(1).GetOffset() > samples.getitem(0).GetOffset(), "the samples in the file's order");
            Throws<ArgumentOutOfRangeException>(() => samples.getitem(3), "a sample beyond the list");
            Throws<TessalumeException>(() => file.GetTrack(99), "a track that is not there");
        }
        using (var still = new File(new Path(System.IO.Path.Combine(fixtures, "still.avif")), options))
            Check(SWIGTYPE_p_std__shared_ptrT_ISOBMFF__AV1C_t.getCPtr(still.GetItemAV1Configuration(still.GetPrimaryItemID())).Handle != IntPtr.Zero,
                  "an av01 item's configuration");
        Check(Converter.FramePath(new Path("dir/photo.png"), 3, 120).GetString() == "dir/photo-003.png", "FramePath pads to the count's width");
        using (var converter = new Converter())
        {
            converter.SetWideMode(true);
            foreach (string name in new[] { "pictures.heic", "sequence.avif" })
            {
                var frames = new Path(System.IO.Path.Combine(output, name + ".png"));
                converter.ConvertFrames(new Path(System.IO.Path.Combine(fixtures, name)), frames, Converter.OutputFormat.PNG, 90);
                for (ulong frame = 1; frame <= 3; ++frame)
                {
                    string written = Converter.FramePath(frames, frame, 3).GetString();
                    Check(System.IO.File.Exists(written) && PNGHeader(written)[0] == 64 && PNGHeader(written)[1] == 48, name + ": frame " + frame);
                }
            }
            Throws<TessalumeException>(() => converter.ConvertFrames(new Path(System.IO.Path.Combine(fixtures, "plain.heic")), new Path(System.IO.Path.Combine(output, "none.png")),
                                                                     Converter.OutputFormat.PNG, 90),
                                       "a file without a track");
        }
    }

    static void MetadataModes(string sample, string output)
    {
        using (var converter = new Converter())
        {
            foreach (var mode in new[] { MetadataMode.Documented, MetadataMode.Carry, MetadataMode.Strip })
            {
                converter.SetMetadataMode(mode);
                string jpeg = System.IO.Path.Combine(output, "metadata-" + mode + ".jpg");
                string png = System.IO.Path.Combine(output, "metadata-" + mode + ".png");
                converter.Convert(new Path(sample), new Path(jpeg), Converter.OutputFormat.JPEG, 90, false);
                converter.Convert(new Path(sample), new Path(png), Converter.OutputFormat.PNG, 90, false);
                bool carried = mode == MetadataMode.Carry;
                Check(HasEXIFSegment(jpeg) == carried, mode + ": EXIF in the JPEG " + (carried ? "kept" : "left out"));
                Check(HasPNGChunk(png, "eXIf") == carried, mode + ": eXIf in the PNG " + (carried ? "kept" : "left out"));
                Check(HasPNGChunk(png, "iCCP") == (mode != MetadataMode.Documented), mode + ": the PNG's ICC profile");
                uint[] header = PNGHeader(png);
                Check(header[0] == 960 && header[1] == 1440, mode + ": upright pixels, " + header[0] + "x" + header[1]);
            }
        }
    }

    // Levels 0 to 9 write the same pixels in files of other sizes, the same bytes on any number
    // of decoding threads; the documented level is libpng's file.
    static void PNGCompressionLevels(string sample, string output)
    {
        using (var converter = new Converter())
        {
            Func<string, byte[]> convert = name => {
                string png = System.IO.Path.Combine(output, name);
                converter.Convert(new Path(sample), new Path(png), Converter.OutputFormat.PNG, 90, false);
                return System.IO.File.ReadAllBytes(png);
            };
            byte[] documented = convert("level-documented.png");
            converter.SetPNGCompressionLevel(0);
            byte[] stored = convert("level-0.png");
            converter.SetPNGCompressionLevel(9);
            byte[] smallest = convert("level-9.png");
            converter.SetDecodingThreads(4);
            byte[] smallestOnFour = convert("level-9-four-threads.png");

            Check(stored.Take(8).SequenceEqual(PNGStart) && smallest.Take(8).SequenceEqual(PNGStart), "each level writes a PNG");
            Check(stored.Length > 960 * 1440 * 3 && smallest.Length < stored.Length / 2,
                  "level 0 stores (" + stored.Length + " bytes), level 9 deflates (" + smallest.Length + ")");
            Check(!smallest.SequenceEqual(documented), "a level is not libpng's file");
            Check(smallest.SequenceEqual(smallestOnFour), "the same bytes on one and four threads");
        }
    }

    // The converter's limits: a lowered bound refuses the sample with the library's message.
    static void ConverterLimits(string sample, string output)
    {
        string jpeg = System.IO.Path.Combine(output, "limited.jpg");
        using (var converter = new Converter())
        {
            LimitSettings limits = converter.GetLimits();
            Check(limits.maxImageArea == 512UL * 1024 * 1024 && limits.maxConversionMemory == ulong.MaxValue,
                  "the library's limits by default");
            ulong estimate = converter.EstimateMemory(new Path(sample), Converter.OutputFormat.JPEG, false);
            Check(estimate >= 1440UL * 960 * 3, "the estimate covers the canvas: " + estimate);
            Check(converter.EstimateMemory(new Path(sample), Converter.OutputFormat.JPEG, true) < estimate, "a thumbnail takes less");

            limits.maxImageArea = 100;
            converter.SetLimits(limits);
            Check(converter.GetLimits().maxImageArea == 100, "the limits read back");
            var e1 = Throws<LimitExceededException>(() => converter.Convert(new Path(sample), new Path(jpeg), Converter.OutputFormat.JPEG, 90, false),
                                                  "an image over the area bound");
            Check(e1 != null && e1.Message.StartsWith("Image size ") && e1.Message.EndsWith(" exceeds the limit of 100 pixels"),
                  "the area's message: " + (e1 == null ? "" : e1.Message));

            limits.maxImageArea = 512UL * 1024 * 1024;
            limits.maxConversionMemory = estimate - 1;
            converter.SetLimits(limits);
            var e2 = Throws<LimitExceededException>(() => converter.Convert(new Path(sample), new Path(jpeg), Converter.OutputFormat.JPEG, 90, false),
                                                  "a conversion over the memory bound");
            Check(e2 != null && e2.Message == "Estimated memory of " + estimate + " bytes exceeds the limit of " + (estimate - 1) + " bytes",
                  "the memory bound's message: " + (e2 == null ? "" : e2.Message));
            Check(!System.IO.File.Exists(jpeg), "nothing is written over a limit");
            Throws<ArgumentNullException>(() => converter.SetLimits(null), "null limits for the converter");

            limits.maxConversionMemory = estimate;
            converter.SetLimits(limits);
            converter.Convert(new Path(sample), new Path(jpeg), Converter.OutputFormat.JPEG, 90, false);
            Check(System.IO.File.Exists(jpeg), "a conversion within its bounds");
        }
    }

    // A file without a thumbnail: the documented failure, or one made from the primary image.
    static void ThumbnailFallback(string fixtures, string output)
    {
        string plain = System.IO.Path.Combine(fixtures, "plain.heic");
        string png = System.IO.Path.Combine(output, "fallback.png");
        using (var converter = new Converter())
        {
            var e = Throws<TessalumeException>(() => converter.ExtractThumbnail(new Path(plain), new Path(png), Converter.OutputFormat.PNG, 90),
                                               "no thumbnail without the fallback");
            Check(e != null && e.Code == ErrorCode.NoSuchItem, "no thumbnail is NoSuchItem");
            Check(e != null && e.Message == "Bad item ID", "the documented failure: " + (e == null ? "" : e.Message));
            converter.SetThumbnailFallback(16);
            converter.ExtractThumbnail(new Path(plain), new Path(png), Converter.OutputFormat.PNG, 90);
            uint[] header = PNGHeader(png);
            Check(header[0] == 16 && header[1] == 12, "the fallback's longer side is 16: " + header[0] + "x" + header[1]);
        }
    }

    // The width of a WebP file as its first chunk gives it: VP8X's canvas, VP8L's or VP8's frame.
    static int WebPWidth(byte[] webp)
    {
        string chunk = System.Text.Encoding.ASCII.GetString(webp, 12, 4);
        if (chunk == "VP8X")
            return 1 + (webp[24] | webp[25] << 8 | webp[26] << 16);
        if (chunk == "VP8L")
            return 1 + (webp[21] | (webp[22] & 0x3F) << 8);
        return (webp[26] | webp[27] << 8) & 0x3FFF;
    }

    // TIFF and WebP files, their settings, the longer side, the thumbnail's size and sRGB pixels.
    static void OutputsAndSizes(string sample, string fixtures, string output)
    {
        using (var converter = new Converter())
        {
            Check(converter.GetMaxSide() == 0 && converter.GetThumbnailSize() == 0, "the stored sizes by default");
            Check(converter.GetTIFFCompression() == TIFFCompression.Deflate && converter.GetTIFFCompressionLevel() == -1,
                  "deflate at zlib's level by default");
            Check(!converter.GetWebPLossless(), "lossy WebP by default");
            SRGBConversion none = converter.GetSRGBConversion();
            Check(!none.enabled && none.intent == RenderingIntent.Perceptual && none.writeProfile, "no sRGB conversion by default");

            Func<string, Converter.OutputFormat, byte[]> convert = (name, format) => {
                string file = System.IO.Path.Combine(output, name);
                converter.Convert(new Path(sample), new Path(file), format, 80, false);
                return System.IO.File.ReadAllBytes(file);
            };
            byte[] tiffStart = { (byte)'I', (byte)'I', 42, 0 };
            byte[] stored = convert("full.tif", Converter.OutputFormat.TIFF);
            Check(stored.Take(4).SequenceEqual(tiffStart), "a little-endian TIFF");
            converter.SetMaxSide(720);
            converter.SetTIFFCompression(TIFFCompression.None, -1);
            byte[] plain = convert("plain.tif", Converter.OutputFormat.TIFF);
            converter.SetTIFFCompression(TIFFCompression.Deflate, 9);
            byte[] deflated = convert("deflated.tif", Converter.OutputFormat.TIFF);
            Check(converter.GetTIFFCompression() == TIFFCompression.Deflate && converter.GetTIFFCompressionLevel() == 9, "the TIFF settings read back");
            Check(plain.Take(4).SequenceEqual(tiffStart) && deflated.Take(4).SequenceEqual(tiffStart), "each compression writes a TIFF");
            // 480x720 upright: the stored strips hold every sample, a quarter of the full size's.
            Check(plain.Length > 480 * 720 * 3 && plain.Length < 960 * 1440 * 3, "the stored TIFF at the longer side 720: " + plain.Length + " bytes");
            Check(deflated.Length < plain.Length / 2 && deflated.Length < stored.Length / 2, "deflate at level 9: " + deflated.Length + " bytes");

            byte[] lossy = convert("lossy.webp", Converter.OutputFormat.WebP);
            converter.SetWebPLossless(true);
            Check(converter.GetWebPLossless(), "lossless reads back");
            byte[] lossless = convert("lossless.webp", Converter.OutputFormat.WebP);
            Func<byte[], bool> isWebP = webp => webp.Length > 30 && System.Text.Encoding.ASCII.GetString(webp, 0, 4) == "RIFF" &&
                                                System.Text.Encoding.ASCII.GetString(webp, 8, 4) == "WEBP";
            Check(isWebP(lossy) && isWebP(lossless), "each mode writes a WebP");
            Check(WebPWidth(lossy) == 480 && WebPWidth(lossless) == 480, "the WebP at the longer side 720: " + WebPWidth(lossy) + " wide");
            Check(Contains(lossless, System.Text.Encoding.ASCII.GetBytes("VP8L")) && !Contains(lossy, System.Text.Encoding.ASCII.GetBytes("VP8L")),
                  "lossless is VP8L, lossy is not");
            Check(lossless.Length > lossy.Length, "the exact pixels take more bytes: " + lossless.Length + " against " + lossy.Length);

            string thumbnail = System.IO.Path.Combine(output, "sized-thumbnail.png");
            converter.SetThumbnailSize(100);
            converter.ExtractThumbnail(new Path(sample), new Path(thumbnail), Converter.OutputFormat.PNG, 90);
            uint[] header = PNGHeader(thumbnail);
            Check(converter.GetThumbnailSize() == 100 && header[0] == 67 && header[1] == 100, "a thumbnail of 100: " + header[0] + "x" + header[1]);
            converter.SetThumbnailSize(5000);
            var tooLarge = Throws<TessalumeException>(() => converter.ExtractThumbnail(new Path(sample), new Path(thumbnail), Converter.OutputFormat.PNG, 90),
                                                      "a thumbnail larger than the image");
            Check(tooLarge != null && tooLarge.Code == ErrorCode.InvalidArgument && tooLarge.Message == "Thumbnail size 5000 exceeds the image's size 960x1440",
                  "the library's message: " + (tooLarge == null ? "" : tooLarge.Message));

            var badCompression = Throws<ArgumentOutOfRangeException>(() => converter.SetTIFFCompression((TIFFCompression)3, 6), "a compression the library does not know");
            Check(badCompression != null && badCompression.ParamName == "compression", "the compression is named");
            Check(converter.GetTIFFCompression() == TIFFCompression.Deflate, "an unknown compression leaves the setting as it was");
        }

        string displayP3 = System.IO.Path.Combine(fixtures, "display-p3.heic");
        using (var converter = new Converter())
        {
            converter.SetMetadataMode(MetadataMode.Carry);
            Func<string, byte[]> convert = name => {
                string png = System.IO.Path.Combine(output, name);
                converter.Convert(new Path(displayP3), new Path(png), Converter.OutputFormat.PNG, 90, false);
                return System.IO.File.ReadAllBytes(png);
            };
            byte[] asCoded = convert("p3.png");
            var conversion = new SRGBConversion();
            conversion.enabled = true;
            conversion.intent = RenderingIntent.RelativeColorimetric;
            converter.SetSRGBConversion(conversion);
            SRGBConversion set = converter.GetSRGBConversion();
            Check(set.enabled && set.intent == RenderingIntent.RelativeColorimetric && set.writeProfile, "the sRGB conversion reads back");
            byte[] withProfile = convert("srgb.png");
            conversion.writeProfile = false;
            converter.SetSRGBConversion(conversion);
            byte[] untagged = convert("srgb-untagged.png");
            byte[] iccp = System.Text.Encoding.ASCII.GetBytes("iCCP");
            Check(Contains(asCoded, iccp) && Contains(withProfile, iccp) && !Contains(untagged, iccp),
                  "the P3 profile carried, the sRGB one written, or none");
            Check(!withProfile.SequenceEqual(asCoded), "the pixels converted to sRGB differ from the P3 ones");
            var badIntent = Throws<ArgumentOutOfRangeException>(() => conversion.intent = (RenderingIntent)2, "an intent the library does not know");
            Check(badIntent != null && badIntent.ParamName == "intent", "the intent is named");
            Check(conversion.intent == RenderingIntent.RelativeColorimetric, "an unknown intent leaves the field as it was");
            Throws<ArgumentNullException>(() => converter.SetSRGBConversion(null), "a null sRGB conversion");
            conversion.Dispose();
        }
    }

    // Every warning arrives with a code that WarningCode names: an HLG photo read as SDR has no
    // model for an sRGB conversion, which is left undone with a warning.
    static void WarningCodes(string fixtures)
    {
        using (var converter = new Converter())
        {
            converter.SetWideMode(true);
            converter.SetHDRMode(HDRMode.Documented);
            var conversion = new SRGBConversion();
            conversion.enabled = true;
            converter.SetSRGBConversion(conversion);
            var warnings = new List<ConversionWarning>();
            converter.Warning = warnings.Add;
            byte[] png = converter.ConvertToBytes(System.IO.File.ReadAllBytes(System.IO.Path.Combine(fixtures, "hlg.heic")), Converter.OutputFormat.PNG);
            Check(png.Take(8).SequenceEqual(PNGStart), "the HLG photo is written");
            Check(warnings.Count == 1 && warnings[0].Code == WarningCode.SRGBConversionSkipped && warnings[0].Text.StartsWith("Warning: "),
                  "one warning, SRGBConversionSkipped: " + string.Join("; ", warnings.Select(w => (int)w.Code + " " + w.Text)));
            Check(warnings.All(w => Enum.IsDefined(typeof(WarningCode), w.Code)), "WarningCode names every code that arrives");
        }
    }

    // The lines of tests/support/ItemQueryAnswers.hpp, made from Tessalink's answers, for the
    // fixture maker's C++ answers to be compared with.
    static string Joined(Vector_UnsignedInt ids)
    {
        return ids.Count == 0 ? "-" : string.Join(",", ids);
    }

    static string Hash(Vector_UnsignedChar bytes)
    {
        ulong hash = 14695981039346656037UL;
        foreach (byte b in bytes.ToArray())
            hash = unchecked((hash ^ b) * 1099511628211UL);
        return hash.ToString("x16");
    }

    static void AddReferences(List<string> lines, string start, string direction, ItemReferences references)
    {
        using (references)
            for (int index = 0; index < references.size(); ++index)
            {
                ItemReferenceList list = references.getitem(index);
                lines.Add(start + direction + " " + list.GetReferenceType() + " " + Joined(list.GetItemIDs()));
            }
    }

    static string CodedTiles(File file, uint item)
    {
        using (var tiles = new TileList())
        {
            string codec;
            try
            {
                codec = file.GetItemCodedTiles(item, tiles);
            }
            catch (TessalumeException e)
            {
                return "error " + (int)e.Code;
            }
            string line = (codec == "" ? "-" : codec) + " " + tiles.size();
            for (int index = 0; index < tiles.size(); ++index)
            {
                Tile tile = tiles.getitem(index);
                line += " " + tile.GetSize().width + "x" + tile.GetSize().height + ":" + tile.GetData().Count + ":" + Hash(tile.GetData());
            }
            return line;
        }
    }

    static List<string> ItemQueryLines(File file, string name)
    {
        var lines = new List<string>();
        var seen = new HashSet<uint>();
        foreach (uint item in file.GetAllItemIDs())
        {
            if (!seen.Add(item))
                continue;
            string start = name + " " + item + " ";
            AddReferences(lines, start, "from", file.GetItemReferences(item));
            AddReferences(lines, start, "to", file.GetItemReferencesTo(item));
            lines.Add(start + "tiles " + CodedTiles(file, item));
        }
        return lines;
    }

    static File OpenWide(string path)
    {
        var options = new FileOptions();
        options.wideMode = true;
        return new File(new Path(path), options);
    }

    // The first element of a list that nothing else holds, and a weak reference to the list.
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
    static ItemReferenceList FirstOfTemporaryList(File file, uint item, out WeakReference list)
    {
        ItemReferences references = file.GetItemReferences(item);
        list = new WeakReference(references);
        return references.getitem(0);
    }

    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
    static TrackSample FirstOfTemporaryList(File file, out WeakReference list)
    {
        TrackSampleList samples = file.GetTrackSamples(file.GetMainPictureTrackID());
        list = new WeakReference(samples);
        return samples.getitem(0);
    }

    // Results borrowed from objects that nothing else holds, and weak references to those objects.
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
    static Vector_UnsignedChar BytesOfTemporaryTile(File file, out WeakReference list, out WeakReference tile, out ImageSize size)
    {
        var tiles = new TileList();
        file.GetItemHEVCTiles(file.GetPrimaryItemID(), tiles);
        list = new WeakReference(tiles);
        Tile first = tiles.getitem(0);
        tile = new WeakReference(first);
        size = first.GetSize();
        return first.GetData();
    }

    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
    static Vector_UnsignedChar BytesOfTemporaryBitmap(out WeakReference bitmap)
    {
        var size = new ImageSize();
        size.width = 64;
        size.height = 32;
        var image = new BitmapImage(size);
        bitmap = new WeakReference(image);
        return image.GetData();
    }

    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
    static Path FirstOfTemporaryPaths(out WeakReference list)
    {
        var paths = new Vector_Path();
        paths.Add(new Path("first.heic"));
        paths.Add(new Path("second.heic"));
        list = new WeakReference(paths);
        return paths[0];
    }

    static void Collect()
    {
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
    }

    // An element designated inside its list keeps the list from the collector while it is held.
    static void ElementsHoldTheirLists(string sample, string fixtures)
    {
        using (var file = new File(new Path(sample)))
        {
            WeakReference list;
            ItemReferenceList first = FirstOfTemporaryList(file, file.GetPrimaryItemID(), out list);
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check(list.IsAlive && first.GetReferenceType() == "dimg" && first.GetItemIDs().Count == 6, "a reference read after the collector ran");
            GC.KeepAlive(first);
        }
        using (File pictures = OpenWide(System.IO.Path.Combine(fixtures, "pictures.heic")))
        {
            WeakReference list;
            TrackSample first = FirstOfTemporaryList(pictures, out list);
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check(list.IsAlive && first.IsSync() && first.GetSize() > 0, "a sample read after the collector ran");
            GC.KeepAlive(first);
        }
        using (var file = new File(new Path(sample)))
        {
            WeakReference list, tile;
            ImageSize size;
            Vector_UnsignedChar bytes = BytesOfTemporaryTile(file, out list, out tile, out size);
            Collect();
            Check(list.IsAlive && tile.IsAlive && size.width == 512 && size.height == 512 && bytes.Count > 1000 && bytes[4] == 0x40,
                  "a tile's size and bytes read after the collector ran");
            GC.KeepAlive(bytes);
            GC.KeepAlive(size);
        }
        {
            WeakReference bitmap;
            Vector_UnsignedChar pixels = BytesOfTemporaryBitmap(out bitmap);
            Collect();
            Check(bitmap.IsAlive && pixels.Count == 64 * 32 * 3, "a bitmap's bytes read after the collector ran");
            GC.KeepAlive(pixels);
        }
        {
            WeakReference list;
            Path first = FirstOfTemporaryPaths(out list);
            Collect();
            Check(list.IsAlive && first.GetString() == "first.heic", "a path of a list read after the collector ran");
            GC.KeepAlive(first);
        }
    }

    // References in both directions and coded tiles of a grid (the sample), AV1 files and files
    // with alpha, depth, thumbnail and Exif references, as the C++ queries answer them.
    static void ItemQueries(string sample, string fixtures)
    {
        var expected = System.IO.File.ReadAllLines(System.IO.Path.Combine(fixtures, "item-queries.txt"));
        var names = expected.Select(line => line.Split(' ')[0]).Distinct().ToList();
        Check(names.SequenceEqual(new[] { "deep.heic", "pictures.heic", "still.avif", "av1-grid.avif", "sample.heic" }), "the C++ answers cover: " + string.Join(" ", names));
        foreach (string name in names)
        {
            string path = name == "sample.heic" ? sample : System.IO.Path.Combine(fixtures, name);
            var want = expected.Where(line => line.StartsWith(name + " ")).ToList();
            using (File file = OpenWide(path))
            {
                List<string> got = ItemQueryLines(file, name);
                int differs = Enumerable.Range(0, Math.Min(want.Count, got.Count)).FirstOrDefault(i => want[i] != got[i]);
                Check(got.SequenceEqual(want), name + ": Tessalink answers as the C++ queries; first difference: " +
                      (got.Count > differs ? got[differs] : "(none)") + " against " + (want.Count > differs ? want[differs] : "(none)"));
            }
        }

        // What the answers say of the sample, so that a query that answers nothing in both is seen.
        using (var file = new File(new Path(sample)))
        {
            uint primary = file.GetPrimaryItemID(), thumbnail = file.GetPrimaryThumbnailID();
            using (ItemReferences from = file.GetItemReferences(primary))
                Check(from.size() == 1 && from.getitem(0).GetReferenceType() == "dimg" && from.getitem(0).GetItemIDs().Count == 6,
                      "the grid's one dimg reference names its six tiles");
            using (ItemReferences to = file.GetItemReferencesTo(primary))
                Check(to.size() == 2 && to.getitem(0).GetReferenceType() == "thmb" && to.getitem(0).GetItemIDs().SequenceEqual(new[] { thumbnail }),
                      "the grid's thumbnail refers to it, then its Exif block");
            var tiles = new TileList();
            Check(file.GetItemCodedTiles(primary, tiles) == "hvc1" && tiles.size() == 6, "under the strict rules the grid's six HEVC tiles");
            var hevc = new TileList();
            file.GetItemHEVCTiles(primary, hevc);
            Check(Enumerable.Range(0, 6).All(i => hevc.getitem(i).GetData().SequenceEqual(tiles.getitem(i).GetData())), "the same bytes as GetItemHEVCTiles");

            foreach (uint bad in new uint[] { 0, 999 })
            {
                var e1 = Throws<TessalumeException>(() => file.GetItemReferences(bad), "references from item " + bad);
                Check(e1 != null && e1.Code == ErrorCode.NoSuchItem && e1.Message == "Bad item ID" && HEIC.GetLastErrorCode() == 8, "the library's NoSuchItem for item " + bad);
                var e2 = Throws<TessalumeException>(() => file.GetItemReferencesTo(bad), "references to item " + bad);
                Check(e2 != null && e2.Code == ErrorCode.NoSuchItem, "references to a bad item: NoSuchItem");
                var e3 = Throws<TessalumeException>(() => file.GetItemCodedTiles(bad, tiles), "coded tiles of item " + bad);
                Check(e3 != null && e3.Code == ErrorCode.NoSuchItem, "coded tiles of a bad item: NoSuchItem");
            }
            Check(tiles.size() == 6, "a refused query leaves the tile list as it was");
            var e4 = Throws<ArgumentNullException>(() => file.GetItemCodedTiles(primary, null), "a null tile list");
            Check(e4 != null && e4.Message == "std::vector< HEIC::Tile > & type is null", "its message");
            using (ItemReferences from = file.GetItemReferences(primary))
            {
                var e5 = Throws<ArgumentOutOfRangeException>(() => from.getitem(1), "a reference beyond the list");
                Check(e5 != null && e5.ParamName == "index", "the reference index is named");
            }
        }

        using (File grid = OpenWide(System.IO.Path.Combine(fixtures, "av1-grid.avif")))
        {
            var tiles = new TileList();
            Check(grid.GetItemCodedTiles(grid.GetPrimaryItemID(), tiles) == "av01" && tiles.size() == 4, "the AV1 grid's four av01 tiles");
            uint alpha = grid.GetItemAlphaID(grid.GetPrimaryItemID());
            using (ItemReferences from = grid.GetItemReferences(alpha))
                Check(from.size() == 1 && from.getitem(0).GetReferenceType() == "auxl" && from.getitem(0).GetItemIDs().SequenceEqual(new[] { grid.GetPrimaryItemID() }),
                      "its alpha plane's auxl names it");
        }
    }

    static int Main(string[] arguments)
    {
        if (arguments.Length != 3)
        {
            Console.WriteLine("usage: TessalinkClientTest.exe <sample.heic> <output directory> <fixture directory>");
            return 2;
        }
        string sample = arguments[0];
        string output = arguments[1];
        string fixtures = arguments[2];
        if (System.IO.Directory.Exists(output))
            System.IO.Directory.Delete(output, true);
        System.IO.Directory.CreateDirectory(output);

        var sections = new List<KeyValuePair<string, Action>>
        {
            new KeyValuePair<string, Action>("convert with progress", () => ConvertsWithProgress(sample, output)),
            new KeyValuePair<string, Action>("read items", () => ReadsItems(sample)),
            new KeyValuePair<string, Action>("number vectors", NumberVectors),
            new KeyValuePair<string, Action>("path containers", PathContainers),
            new KeyValuePair<string, Action>("null arguments", NullArguments),
            new KeyValuePair<string, Action>("failures of the library", () => FailuresOfTheLibrary(output)),
            new KeyValuePair<string, Action>("disposed objects", () => DisposedObjects(sample)),
            new KeyValuePair<string, Action>("non-ASCII paths", () => NonASCIIPaths(sample, output)),
            new KeyValuePair<string, Action>("toolkit", Toolkit),
            new KeyValuePair<string, Action>("tiles to PNG", () => TilesToPNG(sample, output)),
            new KeyValuePair<string, Action>("converter settings", ConverterSettings),
            new KeyValuePair<string, Action>("wide mode", () => WideMode(fixtures, output)),
            new KeyValuePair<string, Action>("gain maps", () => GainMaps(fixtures, output)),
            new KeyValuePair<string, Action>("every picture", () => EveryPicture(fixtures, output)),
            new KeyValuePair<string, Action>("metadata modes", () => MetadataModes(sample, output)),
            new KeyValuePair<string, Action>("PNG compression levels", () => PNGCompressionLevels(sample, output)),
            new KeyValuePair<string, Action>("thumbnail fallback", () => ThumbnailFallback(fixtures, output)),
            new KeyValuePair<string, Action>("converter limits", () => ConverterLimits(sample, output)),
            new KeyValuePair<string, Action>("TIFF, WebP, sizes and sRGB", () => OutputsAndSizes(sample, fixtures, output)),
            new KeyValuePair<string, Action>("item queries", () => ItemQueries(sample, fixtures)),
            new KeyValuePair<string, Action>("warning codes", () => WarningCodes(fixtures)),
            new KeyValuePair<string, Action>("elements hold their lists", () => ElementsHoldTheirLists(sample, fixtures)),
        };
        foreach (var section in sections)
        {
            try
            {
                section.Value();
            }
            catch (Exception e)
            {
                Check(false, section.Key + ": unexpected " + e.GetType().Name + ": " + e.Message);
            }
        }
        GC.Collect();
        GC.WaitForPendingFinalizers();
        Console.WriteLine(checks + " checks, " + failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
