/*
 * Works out which pictures of a HEIF file are to be converted and under what names, without
 * converting any. ListPictureOutputs drives the rest: it takes the image IDs from the file, names
 * each image from the requested output, and then names its auxiliary images from that image's
 * name. AuxiliaryWord supplies the distinguishing word and SuffixedName places it before the
 * extension. Nothing is kept between calls.
 */
#include "PictureOutputs.hpp"

#include <map>

#include "foundation/PathText.hpp"

namespace Tool
{
    std::string SuffixedName(const std::string& output, const std::string& suffix)
    {
        // The directory is split off first so that a dot in it is not taken for an extension:
        // dir.d/photo with 2 gives dir.d/photo-2.
        const std::string directory = output.substr(0, output.size() - HEIC::PathText::NameOf(output).size());
        const std::string name = HEIC::PathText::NameOf(output);
        const std::string::size_type dot = name.rfind('.');
        // A leading dot starts a hidden name rather than an extension, so .png with 2 gives
        // .png-2.
        if (dot == std::string::npos || dot == 0)
            return directory + name + "-" + suffix;
        return directory + name.substr(0, dot) + "-" + suffix + name.substr(dot);
    }

    std::string AuxiliaryWord(const HEIC::AuxiliaryImage& auxiliary)
    {
        if (auxiliary.kind != HEIC::AuxiliaryKind::Other)
            return HEIC::AuxiliaryKindName(auxiliary.kind);
        const std::string::size_type cut = auxiliary.type.find_last_of(":/");
        const std::string last = cut == std::string::npos ? auxiliary.type : auxiliary.type.substr(cut + 1);
        std::string word;
        for (const char c : last)
        {
            const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
            word += kept ? c : '_';
        }
        // A name of dots alone is no file name on Windows, nor "." and ".." anywhere.
        if (word.find_first_not_of('.') == std::string::npos)
            return "auxiliary";
        return word;
    }

    std::vector<PictureOutput> ListPictureOutputs(const HEIC::File& file, const std::string& output, bool all, bool withAuxiliary)
    {
        std::vector<PictureOutput> outputs;
        std::vector<unsigned int> images;
        if (all)
            images = file.GetTopLevelImageIDs();
        else
            images = {file.GetPrimaryItemID()};
        for (std::size_t index = 0; index < images.size(); ++index)
        {
            PictureOutput image;
            image.itemID = images[index];
            image.output = all ? SuffixedName(output, std::to_string(index + 1)) : output;
            outputs.push_back(image);
            if (!withAuxiliary)
                continue;
            // Counted afresh for each image, whose own name already keeps the words apart: two
            // depth maps of out-2.png become out-2-depth.png and out-2-depth-2.png.
            std::map<std::string, unsigned> named;
            for (const HEIC::AuxiliaryImage& auxiliary : file.GetAuxiliaryImages(image.itemID))
            {
                const std::string word = AuxiliaryWord(auxiliary);
                const unsigned count = ++named[word];
                PictureOutput map;
                map.itemID = auxiliary.itemID;
                map.output = SuffixedName(image.output, count == 1 ? word : word + "-" + std::to_string(count));
                map.auxiliary = true;
                outputs.push_back(map);
            }
        }
        return outputs;
    }
}
