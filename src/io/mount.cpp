#include "io/mount.h"

#include <atomic>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "core/debug_print.h"
#include "base/fatal_error.h"
#include "io/file_stream.h"
#include "io/io_init.h"
#include "io/package.h"
#include "io/repository.h"
#include "io/storage.h"
#include "io/system.h"
#include "platform/file.h"

namespace MountDetail
{
    std::atomic<IO::Repository::ePatchStep> patchStep{nullptr};

    bool IsIgnoredFolder(const std::string& name)
    {
        return name == ".svn" || name == ".git" || name == "." || name == "..";
    }

    // The folders being walked, by device and inode: listings follow links, and a link back to one
    // of them (a mod unpacked with "loop -> ..") would register the tree again at every level.
    using eFolderIds = std::set<std::pair<uint64_t, uint64_t>>;

    bool EnterFolder(const std::string& path, eFolderIds& walking, std::pair<uint64_t, uint64_t>& id)
    {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0)
            return false;
        id = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
        if (!walking.insert(id).second)
        {
            Warning(eReportPlace{"eRepository", 0}, ("Folder " + path + " leads back into itself and is skipped").c_str());
            return false;
        }
        return true;
    }

    std::string WithSlash(std::string text)
    {
        if (!text.empty() && text.back() != '/')
            text.push_back('/');
        return text;
    }
}

namespace IO::Repository
{
    bool IsIgnoredExtension(const std::string& extension)
    {
        static const char* const kIgnored[] = {".temp", ".scc", ".s_tmp", ".s_msg", ".org", ".s_bcp", ".msg", ".txt"};
        std::string lowered = eResourceName::Normalized(extension).Path();
        for (const char* ignored : kIgnored)
            if (lowered == ignored)
                return true;
        return false;
    }

    eFileStorage* RegisterFile(const eResourceName& path, const std::string& key, int32_t size, int64_t time)
    {
        auto* storage = new eFileStorage(path, size);
        storage->time = time;
        Insert(storage, key);
        return storage;
    }

    void AddFile(const eResourceName& path, const std::string& key, int32_t size, int64_t time, bool outside)
    {
        std::string extension = path.Part(eResourceName::Extension).Path();
        extension = eResourceName::Normalized(extension).Path();
        if (IsIgnoredExtension(extension))
            return;
        if (extension == ".pak")
        {
            MountPackage(path, key, outside);
            return;
        }
        RegisterFile(path, key, size, time);
    }

}

namespace MountDetail
{
    void WalkFolder(const std::string& base, const std::string& prefix, eFolderIds& walking, bool outside)
    {
        std::pair<uint64_t, uint64_t> id;
        if (!EnterFolder(base, walking, id))
            return;
        for (const IO::System::eFileItem& item : IO::System::ListFolder(eResourceName(base)))
        {
            std::string path = base + item.diskName;
            std::string key = prefix + item.name;
            if (item.isFolder)
            {
                if (!IsIgnoredFolder(item.name))
                    WalkFolder(path + "/", key + "/", walking, outside);
                continue;
            }
            if (item.name == ".gitignore")
                continue;
            IO::Repository::AddFile(eResourceName(path), key, static_cast<int32_t>(item.size), item.time, outside);
        }
        walking.erase(id);
    }
}

namespace IO::Repository
{
    void AddFolder(const eResourceName& folder, const std::string& keyPrefix, bool outside)
    {
        MountDetail::eFolderIds walking;
        MountDetail::WalkFolder(MountDetail::WithSlash(folder.Path()), MountDetail::WithSlash(keyPrefix), walking, outside);
    }

    void AddPath(const eResourceName& path, const std::string& key, bool outside)
    {
        std::string bare = path.Path();
        if (!bare.empty() && bare.back() == '/')
            bare.pop_back();
        if (bare.empty() || !System::CanAccess(eResourceName(bare), 0))
            return;
        if (Platform::IsFolder(bare))
        {
            // A folder named by the caller is registered whatever its name; only the walk below
            // it passes over version-control folders.
            std::string name = eResourceName(bare).Part(eResourceName::FileName).Path();
            if (name != "." && name != "..")
                AddFolder(eResourceName(bare + "/"), key, outside);
            return;
        }
        int64_t size = System::FileSize(eResourceName(bare));
        AddFile(eResourceName(bare), key, static_cast<int32_t>(size < 0 ? 0 : size), System::FileTime(eResourceName(bare)), outside);
    }

    void AddPath(const eResourceName& path)
    {
        AddPath(path, path.Path());
    }

    void SetPatchStep(ePatchStep step) { MountDetail::patchStep = step; }

    int Mount(const eResourceName& folderName, int patchLimit, bool mod)
    {
        std::string folder = MountDetail::WithSlash(folderName.Path());
        DebugPrint("Mounting %s resources from folder %s", mod ? "mod" : "main", folder.c_str());
        AddPath(eResourceName(folder + "resource/"), "resource/", mod);
        ePatchStep patches = MountDetail::patchStep.load();
        int applied = patches ? patches(eResourceName(folder), "resource/", patchLimit, mod) : 0;
        int mode = 0;
        if (System::CanAccess(eResourceName(folder + "localizations/"), 0))
        {
            AddPath(eResourceName(folder + "localizations/"), "localizations/", mod);
            mode = 3;
        }
        if (!mod)
        {
            SetLocalizationMode(mode);
            if (mode == 0)
                FatalError(eReportPlace{"eRepository", 0}, "Failed to mount localization", APP_ERROR);
        }
        return applied;
    }

    void OverlayFolder(const eResourceName& sourceFolder, const std::string& destinationPrefix)
    {
        eResourceName source(MountDetail::WithSlash(sourceFolder.Path()));
        std::string sourceKey = MakeKey(source);
        if (sourceKey.empty())
            return;
        std::string prefix = MountDetail::WithSlash(destinationPrefix);
        for (eEnumerator e(source, std::string()); e.Found(); e.Next())
        {
            const std::string& key = e.Key();
            std::string relative = eResourceName::Normalized(key.substr(sourceKey.size())).Path();
            std::shared_ptr<eStorage> storage = GetStorage(System::MakeRelativePath(key));
            if (storage == nullptr)
                continue;
            std::unique_ptr<eStorage> copy = storage->CreateSame();
            if (copy == nullptr)
                continue;
            copy->CopyFrom(*storage);
            Insert(copy.release(), prefix + relative);
        }
    }

    void MountLocalization(const std::string& language)
    {
        if (LocalizationMode() != 3)
            return;
        DebugPrint("Mount localization '%s' to repository", language.c_str());
        OverlayFolder(eResourceName("//localizations/" + eResourceName::Normalized(language).Path() + "/"), "resource/");
    }

    void UnmountLocalizations()
    {
        if (LocalizationMode() != 3)
            return;
        Remove(eResourceName("//localizations/"));
    }
}
