/*
 * Reads, removes and adds gain map statements in XMP packets by byte range, so that what is not
 * touched keeps its spelling. Walk runs expat once over a packet and passes its events to a
 * subclass: PropertyFinder gathers a value, AnnouncementFinder the ranges to cut, RDFFinder the
 * place for an insertion. The public functions use what a finder gathered only after Run has
 * returned true, because an error may come after the last find. Where a packet is to lose its old
 * statements and gain a new one, WithoutGainMapProperties has to come before WithDescription, or
 * it would cut the new directory too.
 */
#include "metadata/XMPGainMap.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include <expat.h>

#include "metadata/XMPScan.hpp"

namespace HEIC
{
    namespace XMP
    {
        namespace
        {
            // Expat puts this character between the namespace and the local name of what it
            // reports, so names are compared by namespace and the prefix a packet chose does not
            // matter.
            constexpr char separator = '\x01';
            constexpr char rdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

            // The check of the character after the match is what tells namespaces apart: the
            // container item namespace begins with the whole container namespace, but has an "i"
            // where the separator would be. A name of just that length has its terminating zero
            // there, so the read stays inside the string.
            bool InNamespace(const char* name, const char* space)
            {
                const std::size_t length = std::strlen(space);
                return std::strncmp(name, space, length) == 0 && name[length] == separator;
            }
            bool Named(const char* name, const char* space, const char* local)
            {
                return InNamespace(name, space) && std::strcmp(name + std::strlen(space) + 1, local) == 0;
            }
            // Elements that announce a map: hdrgm properties and the GContainer directory.
            bool AnnouncesGainMap(const char* name) { return InNamespace(name, HDRGainMapNamespace) || InNamespace(name, ContainerNamespace); }

            // Half open: `end` is one past the last byte, so `end - begin` is the length.
            struct Range
            {
                std::size_t begin;
                std::size_t end;
            };

            // One pass of expat over a packet, with the byte ranges of the events.
            class Walk
            {
            public:
                // The packet is held by reference and must outlive the walk; the offsets gathered
                // count from its first byte.
                explicit Walk(const std::vector<std::uint8_t>& packet) : packet(packet) {}
                virtual ~Walk() = default;

                // Whether the packet is well-formed (and the walk was not stopped).
                bool Run()
                {
                    // The owner frees the parser on each way out of Run, so `parser` is good only
                    // while Run is active. That is why EventBytes and Stop belong in the handlers
                    // and not in code that runs after the walk.
                    const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> owner(XML_ParserCreateNS("UTF-8", separator), XML_ParserFree);
                    parser = owner.get();
                    if (parser == nullptr)
                        throw std::bad_alloc();
                    XML_SetUserData(parser, this);
                    XML_SetElementHandler(parser, OnStart, OnEnd);
                    XML_SetCharacterDataHandler(parser, OnText);
                    XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
                    // The packet goes to expat in one call whose length is an int. A larger packet
                    // counts as one that could not be read.
                    if (packet.size() > static_cast<std::size_t>(INT32_MAX))
                        return false;
                    // The final flag makes a packet that breaks off early an error. A walk that
                    // Stop ended also fails here, as expat then returns an error status.
                    return XML_Parse(parser, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()), XML_TRUE) == XML_STATUS_OK;
                }

            protected:
                virtual void Start(const XML_Char* name, const XML_Char** attributes) = 0;
                virtual void End(const XML_Char* name) = 0;
                virtual void Text(const XML_Char*, int) {}

                // The bytes of the event being handled, nothing when they do not lie in the
                // packet. A count of 0 is accepted, because the end event of an empty element has
                // no bytes. The index is checked first, so that the subtraction cannot wrap.
                std::optional<Range> EventBytes() const
                {
                    const XML_Index index = XML_GetCurrentByteIndex(parser);
                    const int count = XML_GetCurrentByteCount(parser);
                    if (index < 0 || count < 0 || static_cast<std::uint64_t>(index) > packet.size() ||
                        static_cast<std::uint64_t>(count) > packet.size() - static_cast<std::uint64_t>(index))
                        return std::nullopt;
                    return Range{static_cast<std::size_t>(index), static_cast<std::size_t>(index) + static_cast<std::size_t>(count)};
                }
                // XML_FALSE makes the stop final: the parser cannot be resumed and XML_Parse
                // reports an error.
                void Stop() { XML_StopParser(parser, XML_FALSE); }

                const std::vector<std::uint8_t>& packet;

            private:
                static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes)
                {
                    static_cast<Walk*>(self)->Start(name, attributes);
                }
                static void XMLCALL OnEnd(void* self, const XML_Char* name) { static_cast<Walk*>(self)->End(name); }
                static void XMLCALL OnText(void* self, const XML_Char* text, int length) { static_cast<Walk*>(self)->Text(text, length); }
                // XMP has no document type; one could define entities.
                static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) { static_cast<Walk*>(self)->Stop(); }

                XML_Parser parser = nullptr;
            };

            // Takes the first match in document order, with an element's attributes looked at
            // before the element's own name. `depth` counts open elements and `collecting` holds
            // the depth of the element whose text is gathered, 0 for none.
            class PropertyFinder : public Walk
            {
            public:
                PropertyFinder(const std::vector<std::uint8_t>& packet, const char* space, const char* local) : Walk(packet), space(space), local(local) {}

                std::optional<std::string> found;

            private:
                void Start(const XML_Char* name, const XML_Char** attributes) override
                {
                    // After a find, depth is no longer counted up although End still counts it
                    // down. Its value has no bearing then, because End takes a value only while
                    // nothing is found.
                    if (found)
                        return;
                    for (std::size_t i = 0; attributes[i] != nullptr; i += 2)
                        if (Named(attributes[i], space, local))
                        {
                            found = attributes[i + 1];
                            return;
                        }
                    ++depth;
                    if (Named(name, space, local))
                    {
                        // With a root and a description around it, the property is at depth 3 and
                        // collecting becomes 3. A child would be at depth 4 and reset collecting
                        // to 0, so the property's end tag would yield nothing and the search would
                        // go on.
                        collecting = depth;
                        text.clear();
                    }
                    else if (collecting != 0)
                        collecting = 0;  // a structured value, which is no number
                }
                void End(const XML_Char*) override
                {
                    // An element with no text at all yields an empty string, which is a find and
                    // not the same as nothing.
                    if (!found && collecting == depth && collecting != 0)
                        found = text;
                    collecting = 0;
                    --depth;
                }
                void Text(const XML_Char* chars, int length) override
                {
                    // Expat may report one text in several calls, so the pieces are appended.
                    if (collecting == depth && collecting != 0)
                        text.append(chars, static_cast<std::size_t>(length));
                }

                // These two names are the caller's strings, not copies, and must last as long as
                // the walk.
                const char* space;
                const char* local;
                std::size_t depth = 0;
                std::size_t collecting = 0;
                std::string text;
            };

            // The byte ranges that announce a map: whole elements, and hdrgm attributes with the
            // space before them.
            class AnnouncementFinder : public Walk
            {
            public:
                using Walk::Walk;

                std::vector<Range> ranges;
                bool located = true;  // every range found could be told in bytes

            private:
                void Start(const XML_Char* name, const XML_Char** attributes) override
                {
                    const std::optional<Range> tag = EventBytes();
                    if (removing == 0 && AnnouncesGainMap(name))
                    {
                        if (!tag)
                            located = false;
                        else
                            removed = *tag;
                    }
                    // Counts the element that is cut and those open inside it. For a directory
                    // with a Seq, an li and an Item it climbs to 4, and the end tags bring it back
                    // to 0, where End records one range for the whole. Attributes inside need no
                    // ranges of their own.
                    removing += removing != 0 || AnnouncesGainMap(name);
                    if (removing != 0)
                        return;
                    std::size_t count = 0;
                    bool any = false;
                    // The loop runs through all attributes even after a hit, since the full count
                    // is compared with the raw reading below.
                    for (; attributes[2 * count] != nullptr; ++count)
                        any = any || InNamespace(attributes[2 * count], HDRGainMapNamespace);
                    if (!any)
                        return;
                    std::optional<std::vector<RawAttribute>> raw;
                    if (tag)
                        raw = ReadStartTag(packet.data(), tag->begin, tag->end);
                    // Expat reports no xmlns declarations and ReadStartTag leaves them out, so
                    // equal counts let one index serve both lists. With unequal counts, an index
                    // could point at some other attribute's bytes.
                    if (!raw || raw->size() != count)
                    {
                        located = false;
                        return;
                    }
                    for (std::size_t i = 0; i < count; ++i)
                        if (InNamespace(attributes[2 * i], HDRGainMapNamespace))
                        {
                            // Taking the space in front along leaves the tag with no gap: a space
                            // and hdrgm:Version="1.0" make 20 bytes. Ranges of neighbours touch
                            // but do not overlap, because each one ends right after its closing
                            // quote.
                            std::size_t begin = (*raw)[i].nameBegin;
                            while (begin > tag->begin && std::strchr(" \t\r\n", packet[begin - 1]) != nullptr)
                                --begin;
                            ranges.push_back({begin, (*raw)[i].end});
                        }
                }
                void End(const XML_Char*) override
                {
                    if (removing == 0)
                        return;
                    if (--removing != 0)
                        return;
                    const std::optional<Range> tag = EventBytes();
                    if (!tag)
                        located = false;
                    else  // an empty element's end event has no bytes of its own: its start tag is all of it
                        ranges.push_back({removed.begin, tag->end > tag->begin ? tag->end : removed.end});
                }

                std::size_t removing = 0;  // depth inside an element taken out
                Range removed{0, 0};  // the start tag of the element being taken out
            };

            // Where a child of the rdf:RDF element may go: right after its start tag.
            class RDFFinder : public Walk
            {
            public:
                using Walk::Walk;

                std::optional<std::size_t> insertAt;

            private:
                void Start(const XML_Char* name, const XML_Char**) override
                {
                    if (insertAt || !Named(name, rdfNamespace, "RDF"))
                        return;
                    const std::optional<Range> tag = EventBytes();
                    // A start tag that closes itself has no inside to insert into, so the byte
                    // before the final bracket must not be a slash. The length check keeps that
                    // byte within the tag.
                    if (tag && tag->end >= tag->begin + 2 && packet[tag->end - 1] == '>' && packet[tag->end - 2] != '/')
                        insertAt = tag->end;
                }
                void End(const XML_Char*) override {}
            };
        }

        std::optional<std::string> FindProperty(const std::vector<std::uint8_t>& packet, const char* space, const char* local)
        {
            PropertyFinder finder(packet, space, local);
            // The walk goes on to the end of the packet after a find, so an error behind the value
            // still makes the result nothing.
            if (!finder.Run())
                return std::nullopt;
            return finder.found;
        }

        // Namespace declarations stay, as they are no properties: an element may keep its
        // xmlns:hdrgm although the attributes that used it are gone.
        std::vector<std::uint8_t> WithoutGainMapProperties(std::vector<std::uint8_t> packet)
        {
            AnnouncementFinder finder(packet);
            if (!finder.Run() || finder.ranges.empty())
                return packet;
            std::vector<Range> ranges = std::move(finder.ranges);
            // The copy loop moves forward only and needs the ranges by where they begin.
            std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
            std::vector<std::uint8_t> kept;
            kept.reserve(packet.size());
            std::size_t at = 0;
            for (const Range& range : ranges)
            {
                // A range that begins inside one already cut is skipped; copying up to it would
                // reverse the range. With 100 bytes and ranges 10 to 20 and 30 to 50, the parts 0
                // to 10, 20 to 30 and 50 to 100 are kept, 70 bytes in all.
                if (range.begin < at)
                    continue;
                kept.insert(kept.end(), packet.begin() + static_cast<std::ptrdiff_t>(at), packet.begin() + static_cast<std::ptrdiff_t>(range.begin));
                at = range.end;
            }
            kept.insert(kept.end(), packet.begin() + static_cast<std::ptrdiff_t>(at), packet.end());
            return kept;
        }

        // The description goes in as it is, neither escaped nor parsed, so it must be well-formed
        // and use only prefixes that it declares or that are bound at the rdf:RDF element. The
        // result is longer by the description and one line break.
        std::optional<std::vector<std::uint8_t>> WithDescription(const std::vector<std::uint8_t>& packet, const std::string& description)
        {
            RDFFinder finder(packet);
            if (!finder.Run() || !finder.insertAt)
                return std::nullopt;
            std::vector<std::uint8_t> edited(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(*finder.insertAt));
            edited.push_back('\n');
            edited.insert(edited.end(), description.begin(), description.end());
            edited.insert(edited.end(), packet.begin() + static_cast<std::ptrdiff_t>(*finder.insertAt), packet.end());
            return edited;
        }

        // Binds the rdf and x prefixes for the description inside it, which is put in unescaped.
        // The begin attribute holds U+FEFF in UTF-8, and no padding is written before the trailer.
        std::vector<std::uint8_t> PacketOf(const std::string& description)
        {
            const std::string packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                                       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
                                       description +
                                       "\n</rdf:RDF>\n"
                                       "</x:xmpmeta>\n"
                                       "<?xpacket end=\"w\"?>";
            return std::vector<std::uint8_t>(packet.begin(), packet.end());
        }

        // Uses the rdf prefix without declaring it, so the text around it must bind that prefix,
        // as PacketOf does. The primary comes first and states no length; a map of 51234 bytes
        // gets Item:Length="51234". Since the length is part of the text, the map must have its
        // final size before this is called.
        std::string PrimaryGainMapDescription(std::uint64_t mapLength)
        {
            return std::string("<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"") + HDRGainMapNamespace + "\" xmlns:Container=\"" + ContainerNamespace +
                   "\" xmlns:Item=\"" + ContainerItemNamespace +
                   "\" hdrgm:Version=\"1.0\">\n"
                   " <Container:Directory>\n"
                   "  <rdf:Seq>\n"
                   "   <rdf:li rdf:parseType=\"Resource\">\n"
                   "    <Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/>\n"
                   "   </rdf:li>\n"
                   "   <rdf:li rdf:parseType=\"Resource\">\n"
                   "    <Container:Item Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\"" +
                   std::to_string(mapLength) +
                   "\"/>\n"
                   "   </rdf:li>\n"
                   "  </rdf:Seq>\n"
                   " </Container:Directory>\n"
                   "</rdf:Description>";
        }
    }
}
