// An unchanging path text with its file name and extension.
#ifndef TESSALUME_PATH_HPP
#define TESSALUME_PATH_HPP

#include <ctime>
#include <ostream>
#include <string>

#include "Object.hpp"

namespace HEIC
{
    // The file name is the text after the last slash or backslash (the whole text when there
    // is neither); the extension is the file name's text after its last full stop.
    // Equality and order are byte-wise on the full text; nothing is normalised.
    class TESSALUME_EXPORT Path : public Ovrin::PIMPL::Object<Path>
    {
    public:
        Path();
        Path(const std::string& path);
        Path(const std::wstring& path);
        Path(const char* path);
        Path(const Path& other);
        Path(Path&& other) noexcept;
        Path& operator=(const Path& other);
        Path& operator=(Path&& other) noexcept;
        ~Path() override;

        std::string GetString() const;
        operator std::string() const;

        bool operator==(const Path& other) const;
        bool operator!=(const Path& other) const;
        bool operator<(const Path& other) const;

        // Joins a component: inserts "/" unless this path ends or the component begins with one.
        Path operator+(const std::string& component) const;

        std::string GetFilename() const;
        std::string GetFilenameWithoutExtension() const;
        std::string GetExtension() const;

        // File times, in seconds since 1970-01-01 UTC. The getters return 0 when the file's
        // attributes cannot be read; the setters are silent on failure. On Linux the creation
        // time is the birth time where the file system keeps one, and cannot be set.
        std::time_t GetCreationTime() const;
        std::time_t GetModificationTime() const;
        void SetCreationTime(std::time_t time) const;
        void SetModificationTime(std::time_t time) const;

    private:
        friend class Ovrin::PIMPL::Object<Path>;
        class IMPL;
    };

    TESSALUME_EXPORT std::ostream& operator<<(std::ostream& stream, const Path& path);
}

#endif
