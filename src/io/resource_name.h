#pragma once
// Resource names: every file the engine reads or writes is addressed by a name in one normal form
// (lower case, '/' separators) whose first characters say which root it lies below:
//
//     "/x"          the resource tree (base folder + "resource/")
//     "//x", "!x"   the base folder ("!" keeps the name out of the mod and map key rules)
//     "@x"          the user folder
//     anything else the calling thread's current folder (the folder of the file being read)
//
// On this system the roots keep the real letter case of the disk (a home folder may be
// "/home/Alice/..."); only the part below a root is lower case. A name can never leave its root:
// "." and ".." segments are resolved when a name becomes a path or a key, and a name that would
// climb above its root, or that holds control bytes, is refused with a warning (ResolvePath and
// MakeKey give the empty text) before anything is opened or deleted.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class eResourceName
{
public:
    enum ePart
    {
        Folder = 0,
        Title = 1,
        Extension = 2,
        WithoutExtension = 3,
        FileName = 4,
    };

    eResourceName() = default;
    eResourceName(std::string text) : path(std::move(text)) {}
    eResourceName(const char* text) : path(text ? text : "") {}
    eResourceName(const eResourceName& other) : path(other.path) {}
    eResourceName(eResourceName&& other) noexcept = default;
    eResourceName& operator=(const eResourceName& other)
    {
        path = other.path;
        return *this;
    }
    eResourceName& operator=(eResourceName&& other) noexcept = default;
    eResourceName& operator=(std::string text)
    {
        path = std::move(text);
        return *this;
    }
    // From UTF-16 text: converted and normalised.
    static eResourceName FromUtf16(const std::u16string& text);

    // Lower case (ASCII in place; other text through the Unicode case mapping), '\' -> '/'.
    eResourceName& Normalize();
    // A normalised copy of a text.
    static eResourceName Normalized(std::string text)
    {
        eResourceName n(std::move(text));
        n.Normalize();
        return n;
    }

    const std::string& Path() const { return path; }
    std::string& Path() { return path; }
    const char* c_str() const { return path.c_str(); }
    bool empty() const { return path.empty(); }
    size_t size() const { return path.size(); }
    std::u16string Wide() const;

    void GetPart(eResourceName& out, int kind) const;
    eResourceName Part(int kind) const
    {
        eResourceName out;
        GetPart(out, kind);
        return out;
    }
    void TrimRoot(const eResourceName& root);
    bool StartsWith(std::string_view text) const { return path.compare(0, text.size(), text) == 0 && path.size() >= text.size(); }
    bool EndsWith(std::string_view text) const
    {
        return path.size() >= text.size() && path.compare(path.size() - text.size(), text.size(), text) == 0;
    }
    bool Contains(std::string_view text) const { return path.find(text) != std::string::npos; }
    eResourceName AsFolder() const;
    // True for a name that may become one file in a folder chosen by the caller (a save's name):
    // not empty, no space at either end, no leading '.', no '/', '\\', ':' or control byte, and at
    // least one letter, digit or one of "[](){}@$%^-+._!".
    static bool IsValidFileName(std::string_view text);

    friend bool operator==(const eResourceName& a, const eResourceName& b) { return a.path == b.path; }
    friend bool operator!=(const eResourceName& a, const eResourceName& b) { return a.path != b.path; }
    friend bool operator<(const eResourceName& a, const eResourceName& b) { return a.path < b.path; }
    eResourceName operator+(std::string_view tail) const { return eResourceName(path + std::string(tail)); }

private:
    std::string path;
};

bool MatchWildcard(std::string_view name, std::string_view pattern);
bool MatchFileFilter(std::string_view name, std::string_view filter);

namespace IO
{
    // The base folder and the user folder as roots of names: real case, ending with '/'. They are
    // taken from the game's folders on first use; tests and tools may set them.
    const std::string& BaseRoot();
    const std::string& UserRoot();
    void SetRoots(const std::string& baseFolder, const std::string& userFolder);

    namespace System
    {
        // Absolute disk path of a name; empty (after a warning) when the name leaves its root.
        eResourceName ResolvePath(const eResourceName& name);
        // Resource name of a key or disk path: "/x" for keys under "resource/", "//x" otherwise.
        eResourceName MakeRelativePath(const std::string& pathOrKey);

        // The calling thread's folder stack (bottom entry: the empty folder).
        void PushFolder(const std::string& folder);
        void PopFolder();
        const std::string& CurrentFolder();

        // Collapses "." and ".." segments of a path below a root; false when it climbs above it.
        bool CollapseDots(std::string& relative);
    }

    namespace Repository
    {
        // Repository key of a name; empty (after a warning) when the name leaves its root.
        std::string MakeKey(const eResourceName& name);
    }
}
