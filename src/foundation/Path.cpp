/*
 * Holds a path as text and splits it once, at construction, into the file name and extension that
 * the getters return. No method edits these strings afterwards: joining builds a new Path and
 * assignment replaces the whole state, so the three stay in step. Comparison uses the text alone,
 * so "a/b" and "a//b" are different paths.
 */
#include "Tessalume/Path.hpp"

#include <ISOBMFF/ISOBMFF.hpp>

#include "foundation/PIMPL.hpp"

namespace HEIC
{
    class Path::IMPL
    {
    public:
        IMPL() = default;

        explicit IMPL(const std::string& path) : text(path)
        {
            // Both separators count: a path names its file after the last one of either kind.
            const std::size_t separator = text.find_last_of("/\\");
            filename = separator == std::string::npos ? text : text.substr(separator + 1);
            // Searched in the file name, not the whole text, so the dot in "a.b/c" gives no
            // extension.
            const std::size_t dot = filename.find_last_of('.');
            if (dot != std::string::npos)
                extension = filename.substr(dot + 1);
        }

        IMPL(const IMPL&) = default;

        std::string text;
        std::string filename;
        std::string extension;
    };

    Path::Path() : Object() {}
    Path::Path(const std::string& path) : Object(path) {}
    Path::Path(const std::wstring& path) : Object(ISOBMFF::WideStringToString(path)) {}
    // Null becomes the empty path, since a std::string must not be built from a null pointer.
    Path::Path(const char* path) : Object(std::string(path ? path : "")) {}

    std::string Path::GetString() const { return impl->text; }
    Path::operator std::string() const { return impl->text; }

    bool Path::operator==(const Path& other) const { return impl->text == other.impl->text; }
    bool Path::operator!=(const Path& other) const { return !(*this == other); }
    bool Path::operator<(const Path& other) const { return impl->text.compare(other.impl->text) < 0; }

    Path Path::operator+(const std::string& component) const
    {
        const std::string& text = impl->text;
        // Without this case, joining "b" to an empty path would give the absolute "/b".
        if (text.empty())
            return Path(component);
        if (component.empty())
            return *this;
        if (text.back() != '/' && component.front() != '/')
            return Path(text + "/" + component);
        return Path(text + component);
    }

    std::string Path::GetFilename() const { return impl->filename; }
    std::string Path::GetExtension() const { return impl->extension; }

    std::string Path::GetFilenameWithoutExtension() const
    {
        const std::string& name = impl->filename;
        if (name.empty())
            return {};
        if (name.find('.') == std::string::npos)
            return name;
        // The 1 is the dot, which the check above guarantees: "a.tar.gz" keeps 8 - 2 - 1 = 5
        // characters, "a.tar", and ".hidden" keeps none.
        return name.substr(0, name.size() - impl->extension.size() - 1);
    }

    std::ostream& operator<<(std::ostream& stream, const Path& path)
    {
        return stream << path.GetString();
    }
}

// Must come after IMPL is complete, because the frame creates, copies and deletes it, and at file
// scope, because the macro opens its own namespace.
TESSALUME_DEFINE_HANDLE(Path)
