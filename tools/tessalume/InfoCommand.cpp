// info: what a user wants to know of a HEIC file, read from its boxes.
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <sstream>

#include <ISOBMFF/ISOBMFF.hpp>
#include <Tessalume/File.hpp>

#include "Commands.hpp"

namespace Tool
{
    namespace
    {
        std::string SizeText(const HEIC::ImageSize& size)
        {
            return std::to_string(size.width) + "x" + std::to_string(size.height);
        }

        std::string ItemText(const HEIC::File& file, unsigned int item)
        {
            const std::string type = file.GetItemType(item);
            return std::to_string(item) + " (" + (type.empty() ? "no entry" : type) + ")";
        }

        std::string ColourText(const std::shared_ptr<ISOBMFF::COLR>& colour)
        {
            if (!colour)
                return "none";
            const std::vector<std::uint8_t> profile = colour->GetICCProfile();
            if (!profile.empty())
                return "ICC profile of " + std::to_string(profile.size()) + " bytes (" + colour->GetColourType() + ")";
            if (colour->GetColourType() == "nclx")
                return "nclx: primaries " + std::to_string(colour->GetColourPrimaries()) + ", transfer " + std::to_string(colour->GetTransferCharacteristics()) +
                       ", matrix " + std::to_string(colour->GetMatrixCoefficients()) + (colour->GetFullRangeFlag() ? ", full range" : ", limited range");
            return colour->GetColourType() + " without a profile";
        }

        std::string RotationText(const std::shared_ptr<ISOBMFF::IROT>& rotation)
        {
            if (!rotation)
                return "none";
            const int angle = rotation->GetAngle();
            return std::to_string(angle * 90) + "\xC2\xB0 anticlockwise";
        }

        void DescribeImage(std::ostream& out, const HEIC::File& file, unsigned int item, const char* indent)
        {
            out << indent << "size: " << SizeText(file.GetItemDimensions(item)) << "\n";
            out << indent << "rotation: " << RotationText(file.GetItemRotation(item)) << "\n";
            out << indent << "colour: " << ColourText(file.GetItemColorInformations(item)) << "\n";
            if (file.GetItemType(item) == "grid")
            {
                std::size_t count = 0;
                unsigned int first = 0;
                for (const unsigned int tile : file.GetLinkedItemIDs(item))
                    if (file.GetItemType(tile) == "hvc1")
                    {
                        if (count++ == 0)
                            first = tile;
                    }
                out << indent << "tiles: " << count;
                if (count > 0)
                    out << " of " << SizeText(file.GetItemDimensions(first));
                out << "\n";
            }
        }

        void Describe(std::ostream& out, const std::string& path)
        {
            const HEIC::File file{HEIC::Path(path)};
            out << path << "\n";

            const auto ftyp = std::dynamic_pointer_cast<ISOBMFF::FTYP>(file.GetISOFile()->GetBox("ftyp"));
            out << "  brands: major " << ftyp->GetMajorBrand() << ", compatible";
            for (const std::string& brand : ftyp->GetCompatibleBrands())
                out << " " << brand;
            out << "\n";

            const unsigned int primary = file.GetPrimaryItemID();
            out << "  primary item: " << ItemText(file, primary) << "\n";
            DescribeImage(out, file, primary, "    ");

            const unsigned int thumbnail = file.GetPrimaryThumbnailID();
            if (thumbnail == 0)
                out << "  thumbnail: none\n";
            else
            {
                out << "  thumbnail: " << ItemText(file, thumbnail) << "\n";
                DescribeImage(out, file, thumbnail, "    ");
            }

            std::size_t exifSize = 0;
            bool exif = false;
            for (const unsigned int item : file.GetAllItemIDs())
                if (file.GetItemType(item) == "Exif")
                {
                    std::vector<std::uint8_t> data;
                    file.GetItemData(item, data);
                    exif = true;
                    exifSize = data.size();
                }
            out << "  EXIF: " << (exif ? std::to_string(exifSize) + " bytes" : std::string("none")) << "\n";

            // References by source item, in file order.
            std::map<unsigned int, std::vector<std::string>> references;
            const auto meta = std::dynamic_pointer_cast<ISOBMFF::META>(file.GetISOFile()->GetBox("meta"));
            const auto iref = meta ? std::dynamic_pointer_cast<ISOBMFF::IREF>(meta->GetBox("iref")) : nullptr;
            if (iref)
                for (const auto& box : iref->GetChildBoxes())
                    if (const auto reference = std::dynamic_pointer_cast<ISOBMFF::SingleItemTypeReferenceBox>(box))
                    {
                        std::string text = reference->GetName() + " ->";
                        for (const std::uint32_t to : reference->GetToItemIDs())
                            text += " " + std::to_string(to);
                        references[reference->GetFromItemID()].push_back(text);
                    }

            const std::vector<unsigned int> items = file.GetAllItemIDs();
            out << "  items: " << items.size() << "\n";
            for (const unsigned int item : items)
            {
                out << "    " << item << " " << file.GetItemType(item);
                const HEIC::ImageSize size = file.GetItemDimensions(item);
                if (size.width != 0 || size.height != 0)
                    out << " " << SizeText(size);
                for (const std::string& reference : references[item])
                    out << ", " << reference;
                out << "\n";
            }
        }
    }

    int RunInfo(const Arguments& arguments)
    {
        int status = 0;
        bool first = true;
        for (const std::string& input : arguments.inputs)
        {
            std::ostringstream out;
            try
            {
                Describe(out, input);
            }
            catch (const std::exception& error)
            {
                std::fflush(stdout);
                std::fprintf(stderr, "%s\n", ErrorLine(input, ExplainFailure(input, {}, error.what(), UnderlyingCause(error), arguments.verbose)).c_str());
                status = 1;
                continue;
            }
            std::printf("%s%s", first ? "" : "\n", out.str().c_str());
            first = false;
        }
        return status;
    }
}
