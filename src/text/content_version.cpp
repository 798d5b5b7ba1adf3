#include "text/content_version.h"

#include "platform/directory.h"
#include "text/conversions.h"
#include "text/format.h"

#include <unistd.h>

namespace
{
    std::string ContentVersionLastComponent(std::string folder)
    {
        if (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        size_t slash = folder.rfind('/');
        return slash == std::string::npos ? folder : folder.substr(slash + 1);
    }
}

eContentVersion::eContentVersion(const std::string& folder, bool probe) : name(ContentVersionLastComponent(folder))
{
    if (!probe)
        return;
    number = 0;
    for (int32_t n = 1;; ++n)
    {
        std::string path = folder + eFormat("%d.pat").Arg(n).Text();
        if (access(path.c_str(), F_OK) != 0)
            break;
        number = n;
    }
}

eContentVersion::eContentVersion(const std::string& folder, int32_t number)
    : name(ContentVersionLastComponent(folder)), number(number)
{
}

void ParseNameNumber(eContentVersion& version, const std::string& text)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos)
    {
        version.name = text;
        return;
    }
    version.name = text.substr(0, colon);
    std::string rest = text.substr(colon + 1);
    if (!rest.empty())
        TextToInt(version.number, rest.c_str());
}

std::string NameNumberText(const eContentVersion& version)
{
    return version.name + ":" + IntToText(version.number);
}

void ListFilesRecursive(const std::string& folder, std::vector<eFileListEntry>& list)
{
    Platform::eDirectoryList listing;
    if (!listing.List(folder, "*"))
        return;
    for (const Platform::eDirectoryEntry& entry : listing.Entries())
    {
        std::string path = folder;
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += entry.name;
        if (entry.isFolder)
            ListFilesRecursive(path + "/", list);
        else
            list.push_back({path, uint32_t(uint64_t(entry.size))});
    }
}

uint32_t TotalSize(const std::vector<eFileListEntry>& list)
{
    uint32_t total = 0;
    for (const eFileListEntry& entry : list)
        total += entry.size;
    return total;
}
