#include "base/version.h"

#include "base/build_info.h"
#include "base/console_writer.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <link.h>
#include <mutex>

namespace Core
{
    namespace
    {
        namespace VersionState
        {
            std::atomic<int> buildNumber{0};
            std::mutex informationLock;
            std::string information = "unknown";
            std::atomic<std::string (*)()> productNameSource{nullptr};

            int FindBuildId(dl_phdr_info* info, size_t, void* data)
            {
                // The first object reported is the executable itself.
                auto* out = static_cast<std::string*>(data);
                for (int i = 0; i < info->dlpi_phnum; ++i)
                {
                    const ElfW(Phdr)& header = info->dlpi_phdr[i];
                    if (header.p_type != PT_NOTE)
                        continue;
                    auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
                    const unsigned char* end = at + header.p_memsz;
                    while (at + sizeof(ElfW(Nhdr)) <= end)
                    {
                        auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
                        const unsigned char* name = at + sizeof(ElfW(Nhdr));
                        const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
                        if (desc + note->n_descsz > end)
                            break;
                        if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
                        {
                            static const char digits[] = "0123456789abcdef";
                            for (uint32_t k = 0; k < note->n_descsz; ++k)
                            {
                                out->push_back(digits[desc[k] >> 4]);
                                out->push_back(digits[desc[k] & 15]);
                            }
                            return 1;
                        }
                        at = desc + ((note->n_descsz + 3) & ~3u);
                    }
                }
                return 1;
            }
        }
    }

    std::string VersionString()
    {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s.%d%s", kVersion, VersionState::buildNumber.load(), "");
        return buffer;
    }

    int VersionNumber(std::string_view versionText)
    {
        int value = 0;
        for (size_t i = 0; i < versionText.size() && i < 5; ++i)
            if (std::isdigit(static_cast<unsigned char>(versionText[i])))
                value = value * 10 + (versionText[i] - '0');
        return value;
    }

    void SetBuildNumber(int buildNumber) { VersionState::buildNumber = buildNumber; }
    int BuildNumber() { return VersionState::buildNumber; }

    std::string BuildInformation()
    {
        std::lock_guard<std::mutex> guard(VersionState::informationLock);
        return VersionState::information;
    }

    void SetBuildInformation(std::string_view text)
    {
        std::lock_guard<std::mutex> guard(VersionState::informationLock);
        VersionState::information = std::string(text.substr(0, 127));
    }

    std::string Edition() { return "standard"; }
    std::string PlatformName() { return "x64"; }
    uint32_t BuildId() { return kBuildId; }

    void SetProductNameSource(std::string (*source)()) { VersionState::productNameSource = source; }

    std::string ProductName()
    {
        if (auto source = VersionState::productNameSource.load())
            if (std::string name = source(); !name.empty())
                return name;
        return "Kolvarn";
    }

    bool ParseBuildTag(std::string_view productVersion, std::string& tag)
    {
        // "%*d.%*d.%*d.%*d-%10s": four dotted numbers, a '-', then a word of at most 10 characters.
        size_t at = 0;
        for (int number = 0; number < 4; ++number)
        {
            while (at < productVersion.size() && std::isspace(static_cast<unsigned char>(productVersion[at])))
                ++at;
            if (at < productVersion.size() && (productVersion[at] == '-' || productVersion[at] == '+'))
                ++at;
            size_t digits = at;
            while (at < productVersion.size() && std::isdigit(static_cast<unsigned char>(productVersion[at])))
                ++at;
            if (at == digits)
                return false;
            char expected = number < 3 ? '.' : '-';
            if (at >= productVersion.size() || productVersion[at] != expected)
                return false;
            ++at;
        }
        while (at < productVersion.size() && std::isspace(static_cast<unsigned char>(productVersion[at])))
            ++at;
        size_t start = at;
        while (at < productVersion.size() && at - start < 10 && !std::isspace(static_cast<unsigned char>(productVersion[at])))
            ++at;
        if (at == start)
            return false;
        tag = std::string(productVersion.substr(start, at - start));
        return true;
    }

    std::string ExecutableBuildId()
    {
        std::string id;
        dl_iterate_phdr(&VersionState::FindBuildId, &id);
        return id;
    }

    void ReadBuildInformation()
    {
        std::string tag;
        if (!ParseBuildTag(KOLVARN_PRODUCT_VERSION, tag))
        {
            Console::eWriter(Console::e_warning) << "Couldn't parse file version string \"" << KOLVARN_PRODUCT_VERSION << "\"";
            tag.clear();
        }
        std::string id = ExecutableBuildId();
        unsigned checksum = id.size() >= 8 ? static_cast<unsigned>(std::stoul(id.substr(0, 8), nullptr, 16)) : 0;
        char buffer[128];
        const char* linked = kolvarn_link_time != nullptr ? kolvarn_link_time : "unknown";
        std::snprintf(buffer, sizeof buffer, "%s - %s - %s - 0x%08X", linked, PlatformName().c_str(),
                      tag.c_str(), checksum);
        SetBuildInformation(buffer);
    }

    void WriteBuildLines()
    {
        Console::eWriter(Console::e_message) << "Build: " << BuildInformation();
        Console::eWriter(Console::e_message) << "Product: " << ProductName() << " - v" << VersionString() << " - "
                                             << Edition() << " " << PlatformName();
    }

    void PrintVersion()
    {
        Console::eWriter(Console::e_message) << "Product: " << ProductName();
        Console::eWriter(Console::e_message) << "Version: " << VersionString();
        Console::eWriter(Console::e_message) << "Edition: " << Edition();
        Console::eWriter(Console::e_message) << "Platform: " << PlatformName();
        Console::eWriter(Console::e_message) << "Built  : " << BuildInformation();
        Console::eWriter(Console::e_message) << "Build ID  : " << BuildId();
    }
}
