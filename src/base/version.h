#pragma once
// Which build is running: the version and build texts that the program logs, shows and sends to
// its peers. The build number is the patch level that mounting the base folder returns; the build
// information is made once at start-up from the build itself (configuration time, build tag and
// the executable's ELF build-id).

#include <cstdint>
#include <string>
#include <string_view>

namespace Core
{
    constexpr const char* kVersion = "1.060";
    constexpr uint32_t kBuildId = 10600000;

    // "1.060.<build number>".
    std::string VersionString();
    // The digits among the first five characters as a number ("1.060" gives 1060, "1.06" 106).
    int VersionNumber(std::string_view versionText);
    void SetBuildNumber(int buildNumber);
    int BuildNumber();
    std::string BuildInformation();
    void SetBuildInformation(std::string_view text);
    std::string Edition();
    std::string PlatformName();
    uint32_t BuildId();
    // The localised "product_name" when the catalogue has it, else "Kolvarn".
    std::string ProductName();
    // The localisation layer installs the lookup of "product_name" (returns empty when missing).
    void SetProductNameSource(std::string (*source)());

    // The build tag of a product version "<n>.<n>.<n>.<n>-<tag> <more>" (at most 10 characters);
    // false when the text does not have that form.
    bool ParseBuildTag(std::string_view productVersion, std::string& tag);
    // "<build time> - <platform> - <tag> - 0x<first four bytes of the build-id>".
    void ReadBuildInformation();
    // The executable's ELF build-id as lower-case hex (empty when the link made none).
    std::string ExecutableBuildId();
    // "Build: ..." and "Product: ... - v... - standard x64" as message lines.
    void WriteBuildLines();
    // The lines of the console command "s_version".
    void PrintVersion();
}
