// What --all and --with-aux write for one input: each image to convert, by item ID, with the
// name of its output, made from the output name that the input would have had alone.
#ifndef TESSALUME_TOOL_PICTUREOUTPUTS_HPP
#define TESSALUME_TOOL_PICTUREOUTPUTS_HPP

#include <string>
#include <vector>

#include <Tessalume/AuxiliaryImage.hpp>
#include <Tessalume/File.hpp>

namespace Tool
{
    struct PictureOutput
    {
        unsigned int itemID = 0;
        std::string output;
        bool auxiliary = false;
    };

    // `output` with "-suffix" before its extension: out.png, "2" gives out-2.png.
    std::string SuffixedName(const std::string& output, const std::string& suffix);

    // The word an auxiliary image is named by: alpha, depth, disparity, gainmap, or for another
    // kind the last part of its URN (after its last ':' or '/'), kept to letters, digits, '-',
    // '_' and '.' (any other character becomes '_', so no name holds what Windows refuses),
    // "auxiliary" where nothing is left.
    std::string AuxiliaryWord(const HEIC::AuxiliaryImage& auxiliary);

    // With `all`, every top-level image as NAME-N (N from 1, in file order), else the primary
    // image under `output` itself; with `withAuxiliary`, after each image its auxiliary images,
    // as IMAGE-WORD (IMAGE-WORD-2 for a second of one word). Empty with `all` where the file
    // shows no image: the primary image's conversion then says why.
    std::vector<PictureOutput> ListPictureOutputs(const HEIC::File& file, const std::string& output, bool all, bool withAuxiliary);
}

#endif
