/*
 * Finds the orientation values of an XMP packet and the bytes that spell them, so that an editor
 * can replace just those. Scanner feeds the packet to expat, keeps a stack of open elements and
 * gathers values from attributes when a tag starts and from text when an element ends. Expat
 * reports decoded values without the place of each attribute, so ReadStartTag reads the tag's raw
 * bytes again and the two lists are matched by position. A value whose bytes cannot be told is
 * still recorded, marked as not located. On a parse error the values gathered so far are dropped.
 */
#include "metadata/XMPScan.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include <expat.h>

namespace HEIC
{
    namespace XMP
    {
        namespace
        {
            // Between a namespace and a local name in the names expat reports. No XML 1.0
            // document can hold this character, so no URI contains it.
            constexpr char separator = '\x01';
            constexpr char rdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
            // The parser is fed in pieces that its int lengths can hold.
            constexpr std::size_t parseChunk = std::size_t(1) << 24;

            // Builds a name the way the namespace parser reports it: namespace, separator, local
            // part. Comparing these makes the prefix a packet uses irrelevant.
            std::string Expanded(const char* space, const char* local) { return std::string(space) + separator + local; }
            const std::string tiffOrientation = Expanded(TIFFNamespace, "Orientation");
            const std::string exifOrientation = Expanded(EXIFNamespace, "Orientation");
            const std::string rdfValue = Expanded(rdfNamespace, "value");
            const std::string rdfItem = Expanded(rdfNamespace, "li");

            bool IsOrientation(const char* name) { return name == tiffOrientation || name == exifOrientation; }
            bool IsXMLSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

            // The local part of an expanded or a qualified name.
            std::string LocalName(const std::string& name, char mark)
            {
                // A name without the mark comes back whole. The part after the last mark is
                // "Orientation" both for tiff:Orientation in the tag and for the expanded name
                // from expat.
                const std::size_t at = name.rfind(mark);
                return at == std::string::npos ? name : name.substr(at + 1);
            }

            // One run of character data as the parser reported it.
            struct TextPiece
            {
                // The offsets mean something only when `located` is true.
                std::size_t begin = 0;
                std::size_t end = 0;
                bool located = false;
            };

            // An open element.
            struct Frame
            {
                bool orientation = false;     // a tiff:Orientation or exif:Orientation element
                bool collectsText = false;    // its text is an orientation value
                bool hasChildren = false;
                // The text as expat decoded it, so "&#54;" is "6" here, while the pieces cover the
                // 5 bytes in the packet.
                std::string text;
                std::vector<TextPiece> pieces;
            };

            // Good for one run: Run moves the result out of the object. The packet is not copied
            // and must outlive the scan.
            class Scanner
            {
            public:
                Scanner(const std::uint8_t* packet, std::size_t size) : packet(packet), size(size) {}

                PacketScan Run();

            private:
                static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes)
                {
                    static_cast<Scanner*>(self)->Start(name, attributes);
                }
                static void XMLCALL OnEnd(void* self, const XML_Char*) { static_cast<Scanner*>(self)->End(); }
                static void XMLCALL OnText(void* self, const XML_Char* text, int length) { static_cast<Scanner*>(self)->Text(text, length); }
                static void XMLCALL OnInstruction(void* self, const XML_Char* target, const XML_Char* data)
                {
                    static_cast<Scanner*>(self)->Instruction(target, data);
                }
                static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
                {
                    Scanner& scanner = *static_cast<Scanner*>(self);
                    // The reason is noted before the stop, so that Run can report it in place of
                    // expat's own message about an aborted parse.
                    scanner.refusal = "it declares a document type";
                    XML_StopParser(scanner.parser, XML_FALSE);
                }

                // The packet bytes of the current event; nothing when the parser cannot say.
                std::optional<std::pair<std::size_t, std::size_t>> EventBytes() const;
                void Start(const XML_Char* name, const XML_Char** attributes);
                void AttributeValues(const XML_Char** attributes, bool insideOrientation);
                void End();
                void Text(const XML_Char* text, int length);
                void Instruction(const XML_Char* target, const XML_Char* data);

                const std::uint8_t* packet;
                std::size_t size;
                XML_Parser parser = nullptr;
                std::vector<Frame> open;
                std::size_t orientationDepth = 0;  // open orientation elements
                bool rootClosed = false;
                std::string refusal;
                PacketScan scan;
            };

            std::optional<std::pair<std::size_t, std::size_t>> Scanner::EventBytes() const
            {
                // Expat counts the index over everything it was fed, so an offset fits the whole
                // packet even when the event came from a later piece.
                const XML_Index index = XML_GetCurrentByteIndex(parser);
                const int count = XML_GetCurrentByteCount(parser);
                // A count of 0 is refused here, because a value without bytes could not be
                // replaced. Testing the index against the size first keeps the subtraction from
                // wrapping.
                if (index < 0 || count <= 0 || static_cast<std::uint64_t>(index) > size || static_cast<std::uint64_t>(count) > size - index)
                    return std::nullopt;
                return std::make_pair(static_cast<std::size_t>(index), static_cast<std::size_t>(index) + static_cast<std::size_t>(count));
            }

            void Scanner::Start(const XML_Char* name, const XML_Char** attributes)
            {
                // The parent learns of its child here, before the child is pushed, so that End can
                // tell an element with plain text from one that holds its value deeper down.
                if (!open.empty())
                    open.back().hasChildren = true;
                Frame frame;
                frame.orientation = IsOrientation(name);
                // The value of an orientation with qualifiers: its rdf:value, as an element
                // under rdf:parseType="Resource" or a nested rdf:Description (or an rdf:li).
                frame.collectsText = frame.orientation || (orientationDepth > 0 && (name == rdfValue || name == rdfItem));
                // The depth does not include this element yet, so its own flag is passed along;
                // without that, an rdf:value attribute on the orientation element itself would be
                // missed.
                AttributeValues(attributes, frame.orientation || orientationDepth > 0);
                orientationDepth += frame.orientation;
                open.push_back(std::move(frame));
            }

            // The orientation attributes of any element, and the rdf:value attribute inside an
            // orientation element or on it.
            void Scanner::AttributeValues(const XML_Char** attributes, bool insideOrientation)
            {
                // The attribute is a C string but rdfValue is a std::string, so this compares the
                // characters and not the pointers.
                const auto wanted = [&](const XML_Char* attribute) { return IsOrientation(attribute) || (insideOrientation && attribute == rdfValue); };
                std::size_t count = 0;
                bool any = false;
                // Counts all attributes, wanted or not, for the comparison with the raw list.
                for (; attributes[2 * count] != nullptr; ++count)
                    any = any || wanted(attributes[2 * count]);
                if (!any)
                    return;
                std::optional<std::vector<RawAttribute>> raw;
                if (const auto bytes = EventBytes())
                    raw = ReadStartTag(packet, bytes->first, bytes->second);
                // Expat reports the attributes in the order the tag spells them.
                const bool matches = raw && raw->size() == count;
                for (std::size_t i = 0; i < count; ++i)
                {
                    if (!wanted(attributes[2 * i]))
                        continue;
                    OrientationValue value;
                    // Expat has resolved references in this text, whereas begin and end enclose
                    // the raw spelling between the quotes: "&#54;" gives the text "6" and a range
                    // of 5 bytes.
                    value.text = attributes[2 * i + 1];
                    // Comparing local names guards the match by position. If they differ, the
                    // value is kept without a place, which lets a caller see that it exists and
                    // cannot be replaced.
                    if (matches && LocalName((*raw)[i].name, ':') == LocalName(attributes[2 * i], separator))
                    {
                        value.located = true;
                        value.begin = (*raw)[i].valueBegin;
                        value.end = (*raw)[i].valueEnd;
                    }
                    scan.orientations.push_back(std::move(value));
                }
            }

            void Scanner::End()
            {
                // Expat reports an end only for an element it has started, so the stack holds at
                // least this frame. For an orientation around an rdf:value of 6, the inner frame
                // yields the value and the outer one, having children, yields none.
                Frame frame = std::move(open.back());
                open.pop_back();
                rootClosed = open.empty();
                orientationDepth -= frame.orientation;
                // An element with children holds its value in them, not in its own text; one
                // without text (<tiff:Orientation rdf:value="6"/>) in its attributes.
                if (!frame.collectsText || frame.hasChildren || frame.pieces.empty())
                    return;
                OrientationValue value;
                value.text = std::move(frame.text);
                // One piece without a place is enough to leave the whole value unlocated, since
                // the range would otherwise rest on offsets that are not set.
                const bool whole = std::all_of(frame.pieces.begin(), frame.pieces.end(), [](const TextPiece& p) { return p.located; });
                if (whole)
                {
                    // The space around the value stays; only the bytes that spell it are replaced.
                    std::size_t begin = frame.pieces.front().begin;
                    // The range runs from the first piece to the last, so a comment between two
                    // pieces of the value lies within it.
                    std::size_t end = frame.pieces.back().end;
                    while (begin < end && IsXMLSpace(packet[begin]))
                        ++begin;
                    while (end > begin && IsXMLSpace(packet[end - 1]))
                        --end;
                    // Text of nothing but space shrinks to an empty range and counts as not
                    // located.
                    value.located = begin < end;
                    value.begin = begin;
                    value.end = end;
                }
                scan.orientations.push_back(std::move(value));
            }

            void Scanner::Text(const XML_Char* text, int length)
            {
                if (open.empty())
                    return;
                Frame& frame = open.back();
                if (!frame.collectsText)
                    return;
                // Expat's text has no terminating zero, so its length has to be used. One value
                // can arrive in several calls, for instance a digit and then a character
                // reference.
                frame.text.append(text, static_cast<std::size_t>(length));
                const auto bytes = EventBytes();
                // An event without bytes still adds an empty piece: it tells End that there was
                // text, but that its place is unknown.
                frame.pieces.push_back(bytes ? TextPiece{bytes->first, bytes->second, true} : TextPiece{});
            }

            // Looks for the closing xpacket instruction and notes the offset at which it begins.
            // If several follow the root element, the last one wins.
            void Scanner::Instruction(const XML_Char* target, const XML_Char* data)
            {
                // Only after the root element: whatever space goes before it there is padding.
                if (!rootClosed || std::strcmp(target, "xpacket") != 0)
                    return;
                const char* at = data;
                while (IsXMLSpace(static_cast<std::uint8_t>(*at)))
                    ++at;
                // After "end" only space and then an equals sign may follow, so data such as
                // "ending=" does not pass. The scans over the space stop at the terminating zero
                // at the latest.
                if (std::strncmp(at, "end", 3) != 0)
                    return;
                at += 3;
                while (IsXMLSpace(static_cast<std::uint8_t>(*at)))
                    ++at;
                const XML_Index index = XML_GetCurrentByteIndex(parser);
                if (*at == '=' && index >= 0 && static_cast<std::uint64_t>(index) <= size)
                    scan.trailer = static_cast<std::size_t>(index);
            }

            PacketScan Scanner::Run()
            {
                // The parser is freed when Run returns, so the handlers and EventBytes may use it
                // only during the parse.
                const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> owner(XML_ParserCreateNS("UTF-8", separator), XML_ParserFree);
                parser = owner.get();
                if (parser == nullptr)
                    throw std::bad_alloc();
                XML_SetUserData(parser, this);
                XML_SetElementHandler(parser, OnStart, OnEnd);
                XML_SetCharacterDataHandler(parser, OnText);
                XML_SetProcessingInstructionHandler(parser, OnInstruction);
                XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
                std::size_t at = 0;
                // The body runs at least once, so an empty packet also reaches expat, as a final
                // piece of length 0, and is reported as an error. A packet of 40000000 bytes goes
                // in as two pieces of 16777216 and one of 6445568.
                do
                {
                    const std::size_t length = std::min(parseChunk, size - at);
                    const bool last = at + length == size;
                    if (XML_Parse(parser, reinterpret_cast<const char*>(packet) + at, static_cast<int>(length), last) != XML_STATUS_OK)
                    {
                        // Expat counts columns from 0, hence the 1 added for the message.
                        scan.error = !refusal.empty() ? refusal
                                                      : std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                                                            std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                                                            std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
                        // Values found before the error are discarded, so a caller gets no offsets
                        // from a packet that was read only in part.
                        scan.orientations.clear();
                        scan.trailer.reset();
                        return std::move(scan);
                    }
                    at += length;
                } while (at < size);
                scan.wellFormed = true;
                return std::move(scan);
            }
        }

        // Expects the offset of the tag's opening bracket and the one past its closing bracket. It
        // checks no more syntax than it needs to find names and quotes, as expat has accepted the
        // tag by then. A tag that ends too soon or lacks an equals sign or a quote gives nothing,
        // whereas a tag without attributes gives an empty list.
        std::optional<std::vector<RawAttribute>> ReadStartTag(const std::uint8_t* bytes, std::size_t begin, std::size_t end)
        {
            std::size_t at = begin + 1;
            const auto skipSpace = [&] {
                while (at < end && IsXMLSpace(bytes[at]))
                    ++at;
            };
            // Steps over the element's name, which is not returned.
            while (at < end && !IsXMLSpace(bytes[at]) && bytes[at] != '>' && bytes[at] != '/')
                ++at;
            std::vector<RawAttribute> attributes;
            while (true)
            {
                skipSpace();
                if (at >= end)
                    return std::nullopt;
                if (bytes[at] == '>' || bytes[at] == '/')
                    return attributes;
                RawAttribute attribute;
                attribute.nameBegin = at;
                const std::size_t nameBegin = at;
                while (at < end && !IsXMLSpace(bytes[at]) && bytes[at] != '=')
                    ++at;
                attribute.name.assign(reinterpret_cast<const char*>(bytes) + nameBegin, at - nameBegin);
                skipSpace();
                if (at >= end || bytes[at] != '=')
                    return std::nullopt;
                ++at;
                skipSpace();
                if (at >= end || (bytes[at] != '"' && bytes[at] != '\''))
                    return std::nullopt;
                // The value runs to the same kind of quote that opened it, so the other kind, a
                // slash or a closing bracket inside it does not end it.
                const std::uint8_t quote = bytes[at++];
                attribute.valueBegin = at;
                while (at < end && bytes[at] != quote)
                    ++at;
                if (at >= end)
                    return std::nullopt;
                // valueEnd is the offset of the closing quote and end the one after it. With the
                // opening bracket at 0, a one-letter element name, a space and y="6", nameBegin is
                // 3, valueBegin 6, valueEnd 7 and end 8.
                attribute.valueEnd = at++;
                attribute.end = at;
                // Expat's namespace mode does not report declarations as attributes; keeping them
                // here would shift the positions by which callers match the two lists.
                if (attribute.name != "xmlns" && attribute.name.compare(0, 6, "xmlns:") != 0)
                    attributes.push_back(attribute);
            }
        }

        PacketScan ScanPacket(const std::uint8_t* packet, std::size_t size)
        {
            return Scanner(packet, size).Run();
        }

        // Reads a decimal number with optional space around it and one optional plus sign: " 06"
        // and "+6" both give 6. Empty text, a lone plus, a minus sign or a letter gives nothing.
        // The range is left to the caller, so "9" comes back as 9.
        std::optional<unsigned int> OrientationNumber(const std::string& text)
        {
            std::size_t begin = 0;
            std::size_t end = text.size();
            while (begin < end && IsXMLSpace(static_cast<std::uint8_t>(text[begin])))
                ++begin;
            while (end > begin && IsXMLSpace(static_cast<std::uint8_t>(text[end - 1])))
                --end;
            if (begin < end && text[begin] == '+')
                ++begin;
            if (begin == end)
                return std::nullopt;
            unsigned int number = 0;
            for (std::size_t i = begin; i < end; ++i)
            {
                if (text[i] < '0' || text[i] > '9')
                    return std::nullopt;
                // Large numbers are no orientation either; they stay large without overflowing.
                number = std::min(number * 10 + static_cast<unsigned int>(text[i] - '0'), 1000000u);
            }
            return number;
        }
    }
}
