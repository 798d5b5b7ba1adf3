#include "l10n/localization_file.h"

#include "core/debug_print.h"
#include "base/debug_stack.h"
#include "io/repository.h"
#include "io/stream.h"
#include "text/format.h"
#include "l10n/mo_file.h"
#include "l10n/po_file.h"
#include "l10n/sdl_file.h"
#include "l10n/xliff_file.h"

#include <memory>

namespace Text
{
    const eResourceName& InterfaceTextFolder()
    {
        static const eResourceName folder = eResourceName::Normalized("/interface/text/");
        return folder;
    }

    bool LoadLocalizationFile(const eResourceName& name, eLocalizationTable& table)
    {
        Core::eScope scope(eFormat("locale_load(%1%)").Arg(name.Path()).Text());
        std::string extension = name.Part(eResourceName::Extension).Path();
        std::unique_ptr<eLocalizationFile> file;
        if (extension == ".lng")
            file = std::make_unique<eSdlFile>();
        else if (extension == ".po" || extension == ".pot")
            file = std::make_unique<ePoFile>();
        else if (extension == ".mo")
            file = std::make_unique<eMoFile>();
        else if (extension == ".xliff")
            file = std::make_unique<eXliffFile>();
        else
            return false;
        return file->Load(name, table);
    }

    bool ReadResourceBytes(const eResourceName& name, std::string& bytes)
    {
        bytes.clear();
        std::unique_ptr<IO::eStream> stream(OpenResourceStream(name, IO_READ | IO_QUIET));
        if (!stream || stream->Failed())
            return false;
        char buffer[65536];
        int64_t n;
        while ((n = stream->ReadSome(buffer, sizeof buffer)) > 0)
        {
            if (bytes.size() + static_cast<size_t>(n) > kMaxCatalogueBytes)
            {
                DebugPrint("%s: larger than %zu bytes", name.c_str(), kMaxCatalogueBytes);
                bytes.clear();
                return false;
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return !stream->Failed() || !bytes.empty();
    }

    bool WriteResourceBytes(const eResourceName& name, const std::string& bytes)
    {
        std::unique_ptr<IO::eStream> stream(OpenResourceStream(name, IO_WRITE | IO_CREATE | IO_TRUNCATE | IO_QUIET));
        if (!stream)
            return false;
        stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return !stream->Failed();
    }
}
