#include "data/patch.h"

#include "base/fatal_error.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "io/package.h"
#include "io/repository.h"
#include "io/system.h"
#include "text/format.h"

namespace PatchDetail
{
    void ApplyDescriptor(const eResourceName& descriptor, const std::string& keyPrefix, int number,
                         eSDLReader::eErrorMode mode)
    {
        eSDLReader reader(mode);
        reader.OpenSigned(descriptor, "patch");
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            std::string name = reader.ReadIdentifier(true);
            if (name == "id")
            {
                // Errors go through the reader, so that the report names the descriptor and line.
                if (reader.ReadInteger() != number)
                    reader.ReportError("ePatch", 0, eFormat("Wrong patch %d version").Arg(number).Text());
            }
            else if (name == "delete")
            {
                std::string path = eResourceName::Normalized(reader.ReadString()).Path();
                IO::Repository::Remove(IO::System::MakeRelativePath(keyPrefix + path));
            }
            else if (name == "remap")
            {
                std::string from = eResourceName::Normalized(reader.ReadString()).Path();
                std::string to = eResourceName::Normalized(reader.ReadString()).Path();
                if (!IO::Repository::Exists(IO::System::MakeRelativePath(keyPrefix + from)))
                    reader.ReportError("ePatch", 0, "File is not found - " + keyPrefix + from);
                IO::Repository::Remap(keyPrefix + from, keyPrefix + to);
            }
            reader.ReadBlockEnd();
        }
        // The descriptor goes before the reader closes, so that the next patch's search cannot
        // find it again.
        IO::Repository::Remove(descriptor);
        reader.Close();
    }
}

namespace IO::Repository
{
    int ApplyPatches(const eResourceName& folder, const std::string& keyPrefix, int limit, bool outside)
    {
        std::string base = folder.Path();
        if (!base.empty() && base.back() != '/')
            base.push_back('/');
        for (int n = 1;; ++n)
        {
            if (limit >= 0 && n > limit)
                return n - 1;
            eResourceName package(base + std::to_string(n) + ".pat");
            if (!System::CanAccess(package, 0))
                return n - 1;
            MountPackage(package, keyPrefix, outside);
            eEnumerator descriptors(System::MakeRelativePath(keyPrefix), ".patch");
            if (!descriptors.Found())
            {
                std::string message = eFormat("Wrong patch %d").Arg(n).Text();
                if (!outside)
                    FatalErrorString(eReportPlace{"ePatch", 0}, message, APP_ERROR);
                WarningString(eReportPlace{"ePatch", 0}, message + " in " + base + ": its descriptor is missing and it is skipped");
                continue;
            }
            if (!outside)
            {
                PatchDetail::ApplyDescriptor(descriptors.Name(), keyPrefix, n, eSDLReader::ERROR_FATAL);
                continue;
            }
            // A mod's or a download's broken descriptor is reported and its changes stop there;
            // the next patch still applies.
            try
            {
                PatchDetail::ApplyDescriptor(descriptors.Name(), keyPrefix, n, eSDLReader::ERROR_EXCEPTION);
            }
            catch (const eSDLError& error)
            {
                WarningString(eReportPlace{"ePatch", 0}, "Patch " + package.Path() + " skipped: " + error.what());
                Remove(descriptors.Name());
            }
        }
    }
}
