// The null-argument messages: each names the parameter's type as the interface declares it.
#ifndef TESSALINK_MESSAGES_HPP
#define TESSALINK_MESSAGES_HPP

namespace Tessalink
{
    namespace Messages
    {
        // These are passed to IsMissing beside the pointer they describe. Being constexpr at
        // namespace scope, each has internal linkage, so several source files can include the
        // header without clashing definitions. Texts ending in "type is null" are for reference
        // parameters, and those starting with "Attempt to dereference null" are for parameters
        // taken by value.
        constexpr const char* PathConstReference = "HEIC::Path const & type is null";
        constexpr const char* PathListConstReference = "std::vector< HEIC::Path > const & type is null";
        constexpr const char* PathMapConstReference = "std::map< HEIC::Path,HEIC::Path,std::less< HEIC::Path > > const & type is null";
        // The key and value messages name the map's member types, not Path, so they differ from
        // PathConstReference although both types are HEIC::Path.
        constexpr const char* MapKeyConstReference = "std::map< HEIC::Path,HEIC::Path >::key_type const & type is null";
        constexpr const char* MapValueConstReference = "std::map< HEIC::Path,HEIC::Path >::mapped_type const & type is null";
        constexpr const char* UnsignedIntListConstReference = "std::vector< unsigned int > const & type is null";
        // Spells the element as unsigned char, while the two byte messages below spell it uint8_t.
        // The texts are therefore not interchangeable, even where both names mean one type.
        constexpr const char* ByteListConstReference = "std::vector< unsigned char > const & type is null";
        constexpr const char* OutputBytesReference = "std::vector< uint8_t > & type is null";
        // Used for the EXIF data and ICC profile given to the JPEG encoder, which are inputs,
        // unlike the output list above.
        constexpr const char* InputBytesValue = "Attempt to dereference null std::vector< uint8_t > const";
        // The const and non-const tile texts tell a caller which side was null: in a list decode,
        // this one is the input and the next one the output.
        constexpr const char* TileListConstReference = "std::vector< HEIC::Tile > const & type is null";
        constexpr const char* TileListReference = "std::vector< HEIC::Tile > & type is null";
        constexpr const char* TileConstReference = "HEIC::Tile const & type is null";
        constexpr const char* TileReference = "HEIC::Tile & type is null";
        constexpr const char* FileOptionsConstReference = "HEIC::FileOptions const & type is null";
        constexpr const char* LimitSettingsConstReference = "HEIC::LimitSettings const & type is null";
        constexpr const char* SRGBConversionConstReference = "HEIC::SRGBConversion const & type is null";
        // The by-value form, used when limits are copied into a FileOptions; the const reference
        // form above has a different text for the same type.
        constexpr const char* LimitSettingsValue = "Attempt to dereference null HEIC::LimitSettings";
        constexpr const char* ImageSizeValue = "Attempt to dereference null HEIC::ImageSize";
        constexpr const char* TimeValue = "Attempt to dereference null time_t";
        // The callback texts spell out the whole function signature, so a change to a callback's
        // parameters has to be made in its text as well.
        constexpr const char* ProgressCallbackValue = "Attempt to dereference null std::function< void (double,std::string const &) >";
        constexpr const char* LogMessageCallbackValue = "Attempt to dereference null std::function< void (std::string const &) >";
        constexpr const char* TaskFunctionValue = "Attempt to dereference null std::function< void (void) >";
        constexpr const char* BytesCallbackValue = "Attempt to dereference null bytes callback";
        // The two string texts are the exception to the type naming: they give only the kind of
        // string.
        constexpr const char* NullString = "null string";
        constexpr const char* NullWideString = "null wstring";
    }
}

#endif
