/*
 * Turns a file's item queries into sorted-free plain text that can be compared line by line.
 * ItemQueryAnswers opens the file once and, for each distinct item, writes its outgoing
 * references, its incoming references and one tile line, in the order the file lists the items.
 * Tile bytes are reduced to a size and a hash, so a difference shows without storing the data.
 * AppendItemQueryAnswers adds the finished text to a growing answers file.
 */
#include "support/ItemQueryAnswers.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include <Tessalume/Error.hpp>
#include <Tessalume/File.hpp>

namespace TessalumeTest
{
    namespace
    {
        std::string Hash(const std::vector<std::uint8_t>& bytes)
        {
            // The XOR comes before the multiplication, which wraps modulo 2^64. No bytes leave the
            // starting value, printed as cbf29ce484222325.
            std::uint64_t hash = 14695981039346656037ull;
            for (const std::uint8_t byte : bytes)
                hash = (hash ^ byte) * 1099511628211ull;
            // Sixteen zero-padded hex digits and the terminator.
            char text[17];
            std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
            return text;
        }

        // IDs 3 and 7 give "3,7"; an empty list gives "-", so the field is never blank.
        std::string Joined(const std::vector<unsigned int>& ids)
        {
            std::string text;
            for (const unsigned int id : ids)
                text += (text.empty() ? "" : ",") + std::to_string(id);
            return text.empty() ? "-" : text;
        }

        std::string Tiles(const HEIC::File& file, unsigned int item)
        {
            try
            {
                std::vector<HEIC::Tile> tiles;
                const std::string codec = file.GetItemCodedTiles(item, tiles);
                std::string line = (codec.empty() ? "-" : codec) + " " + std::to_string(tiles.size());
                for (const HEIC::Tile& tile : tiles)
                    line += " " + std::to_string(tile.first.width) + "x" + std::to_string(tile.first.height) + ":" +
                            std::to_string(tile.second.size()) + ":" + Hash(tile.second);
                return line;
            }
            catch (const HEIC::Error& error)
            {
                // A refused item becomes an answer of its own and the walk goes on; other
                // exception types still reach the caller.
                return "error " + std::to_string(static_cast<int>(error.Code()));
            }
        }
    }

    std::string ItemQueryAnswers(const std::string& path, const std::string& name)
    {
        HEIC::FileOptions options;
        options.wideMode = true;
        const HEIC::File file{HEIC::Path(path), options};
        std::string lines;
        std::set<unsigned int> seen;
        for (const unsigned int item : file.GetAllItemIDs())
        {
            // A repeated ID is answered once, at its first place.
            if (!seen.insert(item).second)
                continue;
            const std::string start = name + " " + std::to_string(item) + " ";
            for (const HEIC::ItemReferenceList& list : file.GetItemReferences(item))
                lines += start + "from " + list.type + " " + Joined(list.itemIDs) + "\n";
            for (const HEIC::ItemReferenceList& list : file.GetItemReferencesTo(item))
                lines += start + "to " + list.type + " " + Joined(list.itemIDs) + "\n";
            lines += start + "tiles " + Tiles(file, item) + "\n";
        }
        return lines;
    }

    void AppendItemQueryAnswers(const std::string& answers, const std::string& path, const std::string& name)
    {
        // Binary mode keeps each '\n' a single byte on every platform.
        std::ofstream out(answers, std::ios::app | std::ios::binary);
        out << ItemQueryAnswers(path, name);
        if (!out)
            throw std::runtime_error("Cannot write " + answers);
    }
}
