#include "io/resource_name.h"

#include <mutex>
#include <vector>

#include "base/fatal_error.h"
#include "base/game_folders.h"
#include "text/unicode_utils.h"

namespace ResourceNameDetail
{
    struct eRoots
    {
        std::mutex mutex;
        bool ready = false;
        std::string base;
        std::string user;
    };

    eRoots& Roots()
    {
        static eRoots roots;
        return roots;
    }

    std::string WithSlash(std::string folder)
    {
        for (char& c : folder)
            if (c == '\\')
                c = '/';
        if (!folder.empty() && folder.back() != '/')
            folder.push_back('/');
        return folder;
    }

    void EnsureRoots()
    {
        eRoots& r = Roots();
        std::lock_guard guard(r.mutex);
        if (r.ready)
            return;
        r.base = WithSlash(Core::BaseDirectory());
        r.user = WithSlash(Core::UserDataFolder());
        r.ready = true;
    }

    thread_local std::vector<std::string> folderStack{std::string()};

    bool HasControlBytes(const std::string& text)
    {
        for (unsigned char c : text)
            if (c < 0x20 || c == 0x7F)
                return true;
        return false;
    }

    void RefuseName(const std::string& name)
    {
        WarningString(eReportPlace{"eResourceName", 0}, "Name leaves its root - " + name);
    }

    bool StartsWith(const std::string& text, const std::string& prefix)
    {
        return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
    }
}

eResourceName eResourceName::FromUtf16(const std::u16string& text)
{
    return Normalized(WideToUtf8(text));
}

eResourceName& eResourceName::Normalize()
{
    bool ascii = true;
    for (char& c : path)
    {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80)
        {
            ascii = false;
            break;
        }
    }
    if (ascii)
    {
        for (char& c : path)
        {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
            else if (c == '\\')
                c = '/';
        }
        return *this;
    }
    char lowered[1024];
    int32_t needed = 0;
    int32_t length = TryUtf8ToLower(path.data(), static_cast<int32_t>(path.size()), lowered, sizeof lowered, &needed);
    if (length >= 0 && length < static_cast<int32_t>(sizeof lowered))
        path.assign(lowered, static_cast<size_t>(length));
    else
    {
        // Names come from mods, saves and peers: a long one is lowered like any other instead of
        // ending the program.
        std::string longer(static_cast<size_t>(needed) + 1, '\0');
        length = TryUtf8ToLower(path.data(), static_cast<int32_t>(path.size()), longer.data(),
                                static_cast<int32_t>(longer.size()), &needed);
        if (length < 0 || length >= static_cast<int32_t>(longer.size()))
            FatalError(eReportPlace{"eResourceName", 0}, "An error ocurred during path::to_lower. path is too long", APP_ERROR);
        longer.resize(static_cast<size_t>(length));
        path = std::move(longer);
    }
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return *this;
}

std::u16string eResourceName::Wide() const
{
    std::u16string out;
    Utf8ToWide(path.data(), static_cast<int32_t>(path.size()), out);
    return out;
}

void eResourceName::GetPart(eResourceName& out, int kind) const
{
    size_t slash = path.rfind('/');
    size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    size_t lastDot = path.rfind('.');
    bool hasExtension = lastDot != std::string::npos && lastDot >= fileStart;
    switch (kind)
    {
    case Folder:
        out.path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        break;
    case Title:
    {
        size_t firstDot = path.find('.', fileStart);
        out.path = path.substr(fileStart, firstDot == std::string::npos ? std::string::npos : firstDot - fileStart);
        break;
    }
    case Extension:
        out.path = hasExtension ? path.substr(lastDot) : std::string();
        break;
    case WithoutExtension:
        out.path = hasExtension ? path.substr(0, lastDot) : path;
        break;
    case FileName:
        out.path = path.substr(fileStart);
        break;
    default:
        break;
    }
}

void eResourceName::TrimRoot(const eResourceName& root)
{
    if (path.compare(0, root.path.size(), root.path) == 0 && path.size() >= root.path.size())
    {
        path.erase(0, root.path.size());
        return;
    }
    WarningString(eReportPlace{"eResourceName", 0}, "Cannot trim root \"" + root.path + "\" from path \"" + path + "\"");
}

eResourceName eResourceName::AsFolder() const
{
    if (!path.empty() && path.back() == '/')
        return *this;
    return eResourceName(path + "/");
}

bool eResourceName::IsValidFileName(std::string_view text)
{
    // The name becomes one file in the folder its caller picked: a separator, a drive colon, a
    // leading '.' (".", "..", hidden files) or a control byte could put it elsewhere or hide it.
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.front() == '.')
        return false;
    for (char c : text)
    {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F)
            return false;
    }
    static const std::string_view allowed = "[](){}@$%^-+._!";
    for (char c : text)
    {
        unsigned char u = static_cast<unsigned char>(c);
        bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (alnum || allowed.find(c) != std::string_view::npos)
            return true;
    }
    return false;
}

bool MatchWildcard(std::string_view name, std::string_view pattern)
{
    size_t q = 0, p = 0;
    bool star = false;
    while (true)
    {
        if (p == pattern.size())
            return q == name.size();
        if (pattern[p] == '*')
        {
            if (p + 1 == pattern.size())
                return true;
            star = true;
            ++p;
            continue;
        }
        if (!star)
        {
            if (q >= name.size() || name[q] != pattern[p])
                return false;
            ++q;
            ++p;
            continue;
        }
        size_t runEnd = pattern.find('*', p);
        std::string_view run = pattern.substr(p, runEnd == std::string_view::npos ? std::string_view::npos : runEnd - p);
        if (runEnd == std::string_view::npos)
            return name.size() >= q + run.size() && name.substr(name.size() - run.size()) == run;
        size_t found = name.find(run, q);
        if (found == std::string_view::npos)
            return false;
        q = found + 1;
        p = p + 1;
        star = false;
    }
}

bool MatchFileFilter(std::string_view name, std::string_view filter)
{
    auto split = [](std::string_view list) {
        std::vector<std::string_view> out;
        size_t at = 0;
        while (at <= list.size())
        {
            size_t next = list.find(';', at);
            std::string_view item = list.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
            if (!item.empty())
                out.push_back(item);
            if (next == std::string_view::npos)
                break;
            at = next + 1;
        }
        return out;
    };
    size_t bar = filter.find('|');
    std::string_view includes = filter.substr(0, bar);
    std::string_view excludes = bar == std::string_view::npos ? std::string_view() : filter.substr(bar + 1);
    bool included = false;
    for (std::string_view pattern : split(includes))
        if (MatchWildcard(name, pattern))
        {
            included = true;
            break;
        }
    if (!included)
        return false;
    for (std::string_view pattern : split(excludes))
        if (MatchWildcard(name, pattern))
            return false;
    return true;
}

namespace IO
{
    const std::string& BaseRoot()
    {
        ResourceNameDetail::EnsureRoots();
        return ResourceNameDetail::Roots().base;
    }

    const std::string& UserRoot()
    {
        ResourceNameDetail::EnsureRoots();
        return ResourceNameDetail::Roots().user;
    }

    void SetRoots(const std::string& baseFolder, const std::string& userFolder)
    {
        auto& r = ResourceNameDetail::Roots();
        std::lock_guard guard(r.mutex);
        r.base = ResourceNameDetail::WithSlash(baseFolder);
        r.user = ResourceNameDetail::WithSlash(userFolder);
        r.ready = true;
    }

    namespace System
    {
        void PushFolder(const std::string& folder)
        {
            ResourceNameDetail::folderStack.push_back(folder);
        }

        void PopFolder()
        {
            auto& stack = ResourceNameDetail::folderStack;
            if (stack.size() > 1)
                stack.pop_back();
        }

        const std::string& CurrentFolder()
        {
            return ResourceNameDetail::folderStack.back();
        }

        bool CollapseDots(std::string& relative)
        {
            // Only names with "." or ".." segments change; doubled slashes stay as written.
            std::vector<std::string> parts;
            size_t at = 0;
            bool dotted = false;
            while (true)
            {
                size_t next = relative.find('/', at);
                parts.push_back(relative.substr(at, next == std::string::npos ? std::string::npos : next - at));
                if (parts.back() == "." || parts.back() == "..")
                    dotted = true;
                if (next == std::string::npos)
                    break;
                at = next + 1;
            }
            if (!dotted)
                return true;
            std::vector<std::string> kept;
            for (size_t i = 0; i < parts.size(); ++i)
            {
                const std::string& part = parts[i];
                bool last = i + 1 == parts.size();
                if (part == "..")
                {
                    // Drop empty segments of doubled slashes before climbing.
                    while (!kept.empty() && kept.back().empty())
                        kept.pop_back();
                    if (kept.empty())
                        return false;
                    kept.pop_back();
                    if (last)
                        kept.emplace_back();
                }
                else if (part == ".")
                {
                    if (last)
                        kept.emplace_back();
                }
                else
                {
                    kept.push_back(part);
                }
            }
            std::string out;
            for (size_t i = 0; i < kept.size(); ++i)
            {
                if (i > 0)
                    out.push_back('/');
                out += kept[i];
            }
            relative = std::move(out);
            return true;
        }

        eResourceName ResolvePath(const eResourceName& name)
        {
            using namespace ResourceNameDetail;
            const std::string& base = BaseRoot();
            const std::string& text = name.Path();
            if (HasControlBytes(text))
            {
                RefuseName(text);
                return {};
            }
            std::string root;
            std::string below;
            if (!text.empty() && text[0] == '@')
            {
                root = UserRoot();
                below = text.substr(text.size() > 1 && text[1] == '/' ? 2 : 1);
            }
            else if (!text.empty() && text[0] == '!')
            {
                root = base;
                below = text.substr(text.size() > 1 && text[1] == '/' ? 2 : 1);
            }
            else if (!text.empty() && text[0] == '/')
            {
                if (text.size() == 1 || text[1] != '/')
                {
                    root = base + "resource/";
                    below = text.substr(1);
                }
                else
                {
                    root = base;
                    below = text.substr(2);
                }
            }
            else
            {
                // Relative to the current folder, which lies below one of the roots; an empty or
                // relative folder lies below the base folder.
                const std::string& folder = CurrentFolder();
                const std::string& user = UserRoot();
                if (!user.empty() && StartsWith(folder, user))
                {
                    root = user;
                    below = folder.substr(user.size()) + text;
                }
                else if (StartsWith(folder, base))
                {
                    root = base;
                    below = folder.substr(base.size()) + text;
                }
                else if (!folder.empty() && folder[0] == '/')
                {
                    root = folder;
                    below = text;
                }
                else
                {
                    root = base;
                    below = folder + text;
                }
            }
            if (!CollapseDots(below))
            {
                RefuseName(text);
                return {};
            }
            return eResourceName(root + below);
        }

        eResourceName MakeRelativePath(const std::string& pathOrKey)
        {
            const std::string& base = BaseRoot();
            std::string p = pathOrKey;
            if (!base.empty() && ResourceNameDetail::StartsWith(p, base))
                p.erase(0, base.size());
            if (ResourceNameDetail::StartsWith(p, "resource/"))
                return eResourceName(p.substr(8));
            return eResourceName("//" + p);
        }
    }

    namespace Repository
    {
        std::string MakeKey(const eResourceName& name)
        {
            using namespace ResourceNameDetail;
            const std::string& text = name.Path();
            if (!text.empty() && (text[0] == '@' || text[0] == '!'))
            {
                std::string key = text.substr(text.size() > 1 && text[1] == '/' ? 2 : 1);
                if (HasControlBytes(key) || !System::CollapseDots(key))
                {
                    RefuseName(text);
                    return {};
                }
                return key;
            }
            eResourceName resolved = System::ResolvePath(name);
            if (resolved.empty())
                return {};
            std::string p = resolved.Path();
            const std::string& base = BaseRoot();
            if (!base.empty() && StartsWith(p, base))
                p.erase(0, base.size());
            bool inMods = StartsWith(p, "mods/") || StartsWith(p, base + "mods/") || p.find("workshop/content/") != std::string::npos;
            size_t res = p.find("/resource/");
            if (inMods && p.size() >= 10 && res != std::string::npos)
                return p.substr(res + 1);
            if (StartsWith(p, "maps/"))
            {
                if (p.size() > 9 && res != std::string::npos)
                    p.erase(res, 9);
                return "resource/map/multi" + p.substr(4);
            }
            return p;
        }
    }
}
