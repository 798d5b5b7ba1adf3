#pragma once
// Questions about one file or folder on disk, answered with a value and never with an error,
// and the checks of names that are to become parts of disk paths. Paths are UTF-8 disk paths (a
// resource name's disk form). Times are FILETIME values: 100-ns units since 1601-01-01 UTC.
//
// The name checks guard names that come from peers, downloads and mods: besides the characters
// that no file system of the game's platforms takes, they refuse empty names and components,
// "." and "..", leading separators and control characters, so a checked name cannot leave the
// folder it is joined to.

#include <cstdint>
#include <string>
#include <string_view>

namespace Core
{
    // Size in bytes; -1 when the path is no regular file (missing, a folder, a named pipe, a
    // device): those are asked about with stat and never opened, so no query waits on a pipe.
    int64_t FileSize(const std::string& path);

    // Each false when the pointer is null, the file cannot be opened or the time cannot be had.
    // The creation time is the birth time where the file system records it.
    bool GetFileCreationTime(const std::string& path, uint64_t* fileTime);
    bool GetFileAccessTime(const std::string& path, uint64_t* fileTime);
    bool GetFileWriteTime(const std::string& path, uint64_t* fileTime);
    // Setting the creation time is not offered by this system's file systems: always false.
    bool SetFileCreationTime(const std::string& path, const uint64_t* fileTime);
    bool SetFileAccessTime(const std::string& path, const uint64_t* fileTime);
    bool SetFileWriteTime(const std::string& path, const uint64_t* fileTime);

    // True for a file or a folder.
    bool FileExists(const std::string& path);
    bool FileExists(std::u16string_view path);
    bool DirectoryExists(const std::string& path);

    // A name without separators: none of < > : " / \ | ? *, no control character, not empty,
    // not "." or "..".
    bool IsValidFileName(std::string_view name);
    // A relative path: none of < > : " | ? *, no control character; not empty, no leading
    // separator, and every component between '/' or '\' is a valid file name.
    bool IsValidPathName(std::string_view name);

    // Conversions between FILETIME values and Unix time in nanoseconds.
    uint64_t ToFileTime(int64_t unixNanoseconds);
    int64_t FromFileTime(uint64_t fileTime);
}
