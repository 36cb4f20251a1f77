// HEIC files to JPEG or PNG files, one by one or in batches, with progress reports.
#ifndef TESSALUME_CONVERTER_HPP
#define TESSALUME_CONVERTER_HPP

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "File.hpp"
#include "Object.hpp"
#include "Path.hpp"

namespace HEIC
{
    class TESSALUME_EXPORT Converter : public Ovrin::PIMPL::Object<Converter>
    {
    public:
        enum class OutputFormat : int
        {
            JPEG = 0,
            PNG = 1
        };

        // Picks the item to convert from an opened file.
        using ItemIDGetter = std::function<unsigned int(const File&)>;

        Converter();
        Converter(const Converter& other);  // the copy has no progress callback
        Converter(Converter&& other) noexcept;
        Converter& operator=(const Converter& other);  // the target loses its progress callback
        Converter& operator=(Converter&& other) noexcept;
        ~Converter() override;

        // Receives (value from 0 to 1, text); called on the converting thread under the converter's lock.
        void SetProgressCallback(std::function<void(double, const std::string&)> callback);

        void Convert(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF) const;
        void Convert(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality, bool keepEXIF) const;
        void Convert(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality, bool keepEXIF) const;

        void ExtractThumbnail(const Path& input, const Path& output, OutputFormat format, unsigned int quality) const;
        void ExtractThumbnail(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality) const;
        void ExtractThumbnail(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality) const;

    private:
        friend class Ovrin::PIMPL::Object<Converter>;
        class IMPL;
    };
}

#endif
