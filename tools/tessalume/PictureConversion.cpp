/*
 * Converts the further pictures of a file in two steps. PreparePictures lists them and settles
 * each one's fate: refused, skipped, failed or prepared, along with the memory the largest needs.
 * ConvertPictures then writes the prepared ones in turn, storing failures and warnings beside each
 * picture, so that one bad picture does not stop the others.
 */
#include "PictureConversion.hpp"

#include <algorithm>
#include <exception>

#include <sys/stat.h>

#include "FileIdentity.hpp"

namespace Tool
{
    namespace
    {
        // An empty regular file does not count as done and is converted again. With lstat a
        // symbolic link is judged itself, not its target, so it counts as done even when dangling.
        bool Done(const std::string& path)
        {
            struct stat status{};
            return ::lstat(path.c_str(), &status) == 0 && (!S_ISREG(status.st_mode) || status.st_size > 0);
        }
    }

    PictureConversions PreparePictures(const HEIC::Converter& converter, const HEIC::PreparedConversion& prepared, const std::string& output,
                                       const Arguments& arguments, const std::set<std::string>& inputs)
    {
        PictureConversions conversions;
        if (!arguments.allImages && !arguments.withAuxiliary)
            return conversions;
        std::vector<PictureOutput> outputs;
        try
        {
            outputs = ListPictureOutputs(prepared.GetFile(), output, arguments.allImages, arguments.withAuxiliary);
        }
        catch (const std::exception&)
        {
            return conversions;  // the primary image's conversion says what is wrong
        }
        conversions.replacePrimary = arguments.allImages && !outputs.empty();
        if (!conversions.replacePrimary && !outputs.empty())
            outputs.erase(outputs.begin());  // the primary image, converted as always
        for (const PictureOutput& picture : outputs)
        {
            PictureConversion conversion;
            conversion.picture = picture;
            // Tested before skipping, so an output that is also an input is reported as refused
            // even though it exists.
            if (inputs.count(IdentifyFile(picture.output).Key()) != 0)
                conversion.refusal = "output " + picture.output + " would overwrite an input of the batch";
            else if (arguments.skipExisting && Done(picture.output))
                conversion.skipped = true;
            else
                try
                {
                    conversion.prepared = converter.PrepareImage(prepared, picture.itemID);
                    // The largest estimate and not the sum, as the pictures are converted one
                    // after another: 300 and 500 give 500.
                    conversions.peakMemory = std::max(conversions.peakMemory, conversion.prepared->GetEstimatedMemory());
                }
                catch (const std::exception& error)
                {
                    conversion.failure = ReadFailure(error);
                }
            conversions.pictures.push_back(std::move(conversion));
        }
        return conversions;
    }

    void ConvertPictures(const HEIC::Converter& converter, const Arguments& arguments, PictureConversions& conversions)
    {
        for (PictureConversion& conversion : conversions.pictures)
        {
            // Refused, skipped and failed pictures have nothing prepared, and keep the outcome
            // already recorded.
            if (!conversion.prepared)
                continue;
            // Declared outside the try block, so that warnings collected before a failure are
            // still kept below.
            HEIC::ConversionResult result;
            try
            {
                converter.Convert(*conversion.prepared, conversion.picture.output, arguments.quality, arguments.keepEXIF, result);
            }
            catch (const HEIC::Error& error)
            {
                // Cancelling ends the whole run of pictures, while any other error is recorded
                // against this one alone.
                if (error.Code() == HEIC::ErrorCode::Cancelled)
                    throw;
                conversion.failure = ReadFailure(error);
            }
            catch (const std::exception& error)
            {
                conversion.failure = ReadFailure(error);
            }
            conversion.warnings = std::move(result.warnings);
        }
    }
}
