/*
 * Damages one structural field of a box file in place, so that a fuzzer gets past the outer layout
 * and into the handling of sizes, counts and versions. MutateBuiltFile first walks the box tree
 * and records where each box lies, then picks a box size, an element count or a version byte and
 * overwrites it. The positions hold for the undamaged bytes, so the walk has to come before the
 * write, and each call makes one change. The file keeps its length; if there is no suitable field,
 * it stays untouched and the result is false.
 */
#include "BoxFieldMutations.hpp"

#include <set>
#include <string>
#include <vector>

using TessalumeTest::Bytes;

namespace BoxFieldMutations
{
    namespace
    {
        // Positions are offsets into the file, with start < bodyStart <= end <= parentEnd.
        // largeSize tells that the size is the 64-bit one at start + 8.
        struct BoxPlace
        {
            std::string type;
            std::size_t start = 0;
            std::size_t bodyStart = 0;
            std::size_t end = 0;
            std::size_t parentEnd = 0;
            bool largeSize = false;
            std::uint8_t parentVersion = 0;  // of iref, for its children's ID size
        };

        // A size of 0 means that the box has no known count.
        struct CountField
        {
            std::size_t at = 0;
            unsigned size = 0;
        };

        // Reads big-endian, and bytes past the end of the file count as zero.
        std::uint64_t Get(const Bytes& file, std::size_t at, unsigned size)
        {
            std::uint64_t value = 0;
            for (unsigned i = 0; i < size; ++i)
                value = value << 8 | (at + i < file.size() ? file[at + i] : 0);
            return value;
        }

        // The counterpart of Get: bytes past the end are dropped, so the file never grows, and
        // bits above the field's width are lost.
        void Put(Bytes& file, std::size_t at, unsigned size, std::uint64_t value)
        {
            for (unsigned i = 0; i < size; ++i)
                if (at + i < file.size())
                    file[at + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
        }

        bool IsFullBox(const std::string& type)
        {
            static const std::set<std::string> types = {"meta", "iinf", "infe", "iloc", "ipma", "iref", "pitm", "ispe",
                                                        "pixi", "auxC", "hdlr", "dref"};
            return types.count(type) > 0;
        }

        // Every box of the file's tree that the readers descend into.
        void CollectBoxes(const Bytes& file, std::size_t begin, std::size_t end, std::uint8_t parentVersion,
                          std::vector<BoxPlace>& boxes, unsigned depth = 0)
        {
            std::size_t position = begin;
            // position never passes end, otherwise the unsigned difference would wrap. The depth
            // bounds the recursion, and 4096 bounds the whole tree, because all levels fill the
            // same vector.
            while (end - position >= 8 && depth < 6 && boxes.size() < 4096)
            {
                BoxPlace box;
                std::uint64_t size = Get(file, position, 4);
                box.type.assign(file.begin() + std::ptrdiff_t(position + 4), file.begin() + std::ptrdiff_t(position + 8));
                std::size_t header = 8;
                // Size 1 announces a 64-bit size. If there is no room for it, size stays 1 and the
                // check below ends the walk; size 0 means up to the end of the parent.
                if (size == 1 && end - position >= 16)
                {
                    size = Get(file, position + 8, 8);
                    header = 16;
                    box.largeSize = true;
                }
                else if (size == 0)
                    size = end - position;
                // Without a usable size the next sibling cannot be found, so this level ends; the
                // boxes collected so far stay. A size of at least the header also guarantees that
                // the loop advances.
                if (size < header || size > end - position)
                    return;
                box.start = position;
                box.bodyStart = position + header;
                box.end = position + size;
                box.parentEnd = end;
                box.parentVersion = parentVersion;
                boxes.push_back(box);
                const std::uint8_t version = box.bodyStart < box.end ? file[box.bodyStart] : 0;
                static const std::set<std::string> plain = {"iprp", "ipco", "dinf"};
                // The children start after the fields of the box itself: 4 bytes of version and
                // flags, then for iinf a count of 2 or 4 bytes and for dref one of 4. std::min
                // keeps the start within a body shorter than that.
                if (plain.count(box.type))
                    CollectBoxes(file, box.bodyStart, box.end, version, boxes, depth + 1);
                else if (box.type == "meta" || box.type == "iref")
                    CollectBoxes(file, std::min(box.end, box.bodyStart + 4), box.end, version, boxes, depth + 1);
                else if (box.type == "iinf")
                    CollectBoxes(file, std::min(box.end, box.bodyStart + (version == 0 ? 6 : 8)), box.end, version, boxes, depth + 1);
                else if (box.type == "dref")
                    CollectBoxes(file, std::min(box.end, box.bodyStart + 8), box.end, version, boxes, depth + 1);
                position = box.end;
            }
        }

        std::vector<CountField> CountFields(const Bytes& file, const std::vector<BoxPlace>& boxes)
        {
            std::vector<CountField> fields;
            for (const BoxPlace& box : boxes)
            {
                const std::uint8_t version = box.bodyStart < box.end ? file[box.bodyStart] : 0;
                CountField field;
                // Counts follow version and flags, in iloc also two bytes of field sizes, hence 6.
                // Reference boxes have no version of their own: the count comes after the source
                // ID, whose width the version of iref decides.
                if (box.type == "iinf")
                    field = {box.bodyStart + 4, version == 0 ? 2u : 4u};
                else if (box.type == "ipma" || box.type == "dref")
                    field = {box.bodyStart + 4, 4};
                else if (box.type == "iloc")
                    field = {box.bodyStart + 6, version < 2 ? 2u : 4u};
                else if (box.type == "pixi")
                    field = {box.bodyStart + 4, 1};
                else if (box.type.size() == 4 && (box.type == "dimg" || box.type == "thmb" || box.type == "auxl" || box.type == "cdsc"))
                    field = {box.bodyStart + (box.parentVersion == 0 ? 2u : 4u), 2};
                if (field.size != 0 && field.at + field.size <= box.end)
                    fields.push_back(field);
            }
            return fields;
        }
    }

    bool MutateBuiltFile(Bytes& file, MutationRandom& random)
    {
        std::vector<BoxPlace> boxes;
        CollectBoxes(file, 0, file.size(), 0, boxes);
        if (boxes.empty())
            return false;
        switch (random.Below(3))
        {
        case 0:
        {
            const BoxPlace& box = random.Pick(boxes);
            const std::uint64_t size = box.end - box.start, room = box.parentEnd - box.start;
            // Values around the edges: 0 and 1 have special meanings, 7 and 15 are one short of a
            // header, room makes the box swallow its siblings up to the parent's end, and room + 1
            // goes one byte beyond.
            const std::vector<std::uint64_t> sizes = {0, 1, 7, 8, 15, 16, size - 1, size + 1, room, room + 1, 0xFFFFFFFF,
                                                      random.Interesting32(static_cast<std::uint32_t>(size))};
            if (box.largeSize)
                Put(file, box.start + 8, 8, random.Pick(sizes));
            else
                Put(file, box.start, 4, random.Pick(sizes) & 0xFFFFFFFF);
            return true;
        }
        case 1:
        {
            const std::vector<CountField> fields = CountFields(file, boxes);
            if (fields.empty())
                return false;
            const CountField field = random.Pick(fields);
            const std::uint64_t count = Get(file, field.at, field.size);
            // The largest value of the field, 0xFFFF for two bytes. Eight bytes are handled apart,
            // since a shift by 64 is undefined.
            const std::uint64_t all = field.size >= 8 ? ~0ull : (1ull << (8 * field.size)) - 1;
            // The mask wraps results to the field: a count of 0 minus 1 becomes the largest value,
            // and 0x8000 doubled in two bytes becomes 0.
            Put(file, field.at, field.size, random.Pick(std::vector<std::uint64_t>{0, count + 1, count - 1, count * 2, all}) & all);
            return true;
        }
        default:
        {
            // The pointers refer into boxes, which must not change while they are in use.
            std::vector<const BoxPlace*> full;
            for (const BoxPlace& box : boxes)
                if (IsFullBox(box.type) && box.bodyStart < box.end)
                    full.push_back(&box);
            if (full.empty())
                return false;
            const BoxPlace& box = *random.Pick(full);
            // A changed version alters field widths while the bytes stay: iinf going from 0 to 1
            // has its count read as 4 bytes instead of 2, which shifts all that follows.
            file[box.bodyStart] = static_cast<std::uint8_t>(random.OneIn(4) ? random.Bits32() : random.Below(4));
            return true;
        }
        }
    }
}
