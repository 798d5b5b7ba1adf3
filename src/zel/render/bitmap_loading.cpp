#include "zel/render/bitmap_loading.h"

#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "core/thread_storage.h"
#include "data/engine_start.h"
#include "data/registry.h"
#include "data/resource.h"
#include "data/sdl_reader.h"
#include "io/data_file.h"
#include "io/file_stream.h"
#include "io/repository.h"
#include "zel/render/bitmap.h"
#include "zel/render/bitmap_image.h"
#include "scene/scene_preload.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

namespace IO
{
    // The repository entry of a bitmap built in memory from an image file: it names that file and
    // holds the bitmap; it is never read and has no checksum.
    class eAbstractFileStorage : public eFileStorage
    {
    public:
        eAbstractFileStorage(const eResourceName& filePath, int32_t fileSize) : eFileStorage(filePath, fileSize) {}
        bool IsAbstract() const override { return true; }
        uint32_t Crc() override { return 0; }
    };
}

namespace BitmapLoadingDetail
{
    struct eAliases
    {
        std::shared_mutex lock;
        std::map<eResourceName, eResourceName> table;
    };
    eAliases& Aliases()
    {
        static eAliases aliases;
        return aliases;
    }

    eThreadStorage<std::vector<eResourceName>>& FolderStacks()
    {
        static eThreadStorage<std::vector<eResourceName>> stacks;
        return stacks;
    }

    // Names that resolved to nothing, valid while the repository keeps its entry count.
    struct eMisses
    {
        std::mutex lock;
        std::set<std::string> names;
        size_t repositoryCount = 0;
    };
    eMisses& Misses()
    {
        static eMisses misses;
        return misses;
    }
    constexpr size_t kMaxMisses = 65536;

    const char* const kCheckerBitmap = "/texture/common/checker.ebm";

    bool AllDigits(const std::string& text, size_t from)
    {
        for (size_t i = from; i < text.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
        return true;
    }

    void ReadAliasGroup(eSDLReader& reader, const std::string& prefix, std::map<eResourceName, eResourceName>& table)
    {
        reader.ReadBlockStart();
        std::string group = eResourceName::Normalized(reader.ReadString()).Path();
        std::string key = prefix;
        if (key.empty() || key.back() != '/')
            key += '/';
        key += group;
        if (key.empty() || key.back() != '/')
            key += '/';
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            std::string word = reader.ReadIdentifier(true);
            if (word == "add")
            {
                eResourceName texture = eResourceName::Normalized(reader.ReadString());
                eResourceName alias = eResourceName::Normalized(reader.ReadString());
                table[eResourceName(key + alias.Path())] = texture;
            }
            reader.ReadBlockEnd();
        }
        reader.ReadBlockEnd();
    }
}

using namespace BitmapLoadingDetail;

const std::vector<std::string>& BitmapFileExtensions()
{
    static const std::vector<std::string> table{".ebm", ".tex"};
    return table;
}

const std::vector<std::string>& ImageFileExtensions()
{
    static const std::vector<std::string> table{".dds", ".tga", ".bmp", ".jpg", ".png"};
    return table;
}

void PushTextureFolder(const eResourceName& folder)
{
    FolderStacks().Get()->push_back(folder);
}

void PopTextureFolder()
{
    std::vector<eResourceName>& stack = *FolderStacks().Get();
    if (!stack.empty())
        stack.pop_back();
}

eResourceName CommonTexturesFolder()
{
    std::string value = eRegistryKey::FromText("common_textures").Value();
    return eResourceName::Normalized(value);
}

std::optional<eResourceName> FindTextureAlias(const eResourceName& alias)
{
    eAliases& aliases = Aliases();
    std::shared_lock guard(aliases.lock);
    auto it = aliases.table.find(alias);
    if (it == aliases.table.end())
        return std::nullopt;
    return it->second;
}

void ExpandTextureName(eResourceName& name)
{
    if (name.StartsWith("#"))
        if (auto target = FindTextureAlias(eResourceName::Normalized(name.Path().substr(1))))
            name = *target;
    if (name.StartsWith("$"))
    {
        std::string rest = name.size() >= 2 ? name.Path().substr(2) : std::string();
        const std::vector<eResourceName>& stack = *FolderStacks().Get();
        if (!stack.empty())
            rest = stack.back().Path() + rest;
        name = eResourceName::Normalized(rest);
    }
}

bool MatchesTextureFile(const std::string& title, const eResourceName& entry)
{
    std::string entryTitle = entry.Part(eResourceName::Title).Path();
    if (entryTitle == title)
        return true;
    if (!entry.StartsWith("/interface/") && !entry.StartsWith("/map/"))
        return false;
    size_t n = title.size(), m = entryTitle.size();
    // Only siblings named after the texture count (an entry of a subfolder starts with the name too).
    if (m <= 3 || entryTitle.compare(0, n, title) != 0 || !AllDigits(entryTitle, m - 2))
        return false;
    return m == n + 2 || (m == n + 3 && entryTitle[n] == '_');
}

std::optional<eResourceName> FindByExtension(const std::vector<eResourceName>& entries,
                                             const std::vector<std::string>& extensions)
{
    std::optional<eResourceName> found;
    for (const std::string& extension : extensions)
        for (const eResourceName& entry : entries)
            if (entry.Part(eResourceName::Extension).Path() == extension)
            {
                found = entry;
                break;
            }
    return found;
}

void ForgetTextureMisses()
{
    eMisses& misses = Misses();
    std::lock_guard guard(misses.lock);
    misses.names.clear();
}

bool ResolveTextureFile(const eResourceName& name, eResourceName* resolved, bool* isImage)
{
    if (isImage)
        *isImage = false;
    if (name.empty())
        return false;
    eResourceName n = name;
    ExpandTextureName(n);
    if (n.empty() || IO::Repository::MakeKey(n).empty())
        return false;
    eMisses& misses = Misses();
    {
        std::lock_guard guard(misses.lock);
        size_t count = IO::Repository::Count();
        if (count != misses.repositoryCount)
        {
            misses.names.clear();
            misses.repositoryCount = count;
        }
        else if (misses.names.count(n.Path()))
            return false;
    }
    std::string title = n.Part(eResourceName::Title).Path();
    std::vector<eResourceName> entries;
    for (IO::Repository::eEnumerator e(n, ""); e.Found(); e.Next())
    {
        eResourceName entry = e.Name();
        if (MatchesTextureFile(title, entry))
            entries.push_back(entry);
    }
    eResourceName result;
    bool image = false;
    if (auto bitmap = FindByExtension(entries, BitmapFileExtensions()))
        result = *bitmap;
    else if (auto file = FindByExtension(entries, ImageFileExtensions()))
    {
        // A name given with an image extension of its own keeps just one.
        eResourceName stem = n;
        std::string own = n.Part(eResourceName::Extension).Path();
        for (const auto* table : {&ImageFileExtensions(), &BitmapFileExtensions()})
            if (std::find(table->begin(), table->end(), own) != table->end())
                stem = n.Part(eResourceName::WithoutExtension);
        result = stem + file->Part(eResourceName::Extension).Path();
        image = true;
    }
    else
    {
        std::lock_guard guard(misses.lock);
        if (misses.names.size() >= kMaxMisses)
            misses.names.clear();
        misses.names.insert(n.Path());
        return false;
    }
    if (resolved)
        *resolved = result;
    if (isImage)
        *isImage = image;
    return true;
}

bool BitmapFileExists(const eResourceName& name)
{
    return ResolveTextureFile(name);
}

eBitmap* CreateBitmapByImage(const eResourceName& imageName)
{
    Core::eScope scope("bmp:cbi");
    std::string path = IO::Repository::Exists(imageName) ? IO::Repository::StoragePath(imageName) : std::string();
    std::unique_ptr<IO::eStorage> storage;
    if (!path.empty())
        storage = std::make_unique<IO::eAbstractFileStorage>(eResourceName(path), 0);
    else
        storage = std::make_unique<IO::eAbstractStorage>(eResourceName());
    eResourceName folder = imageName.Part(eResourceName::Folder);
    std::string title = imageName.Part(eResourceName::Title).Path();
    std::string extension = imageName.Part(eResourceName::Extension).Path();
    eResourceName bitmapName = folder + title + ".ebm";
    eBitmap* bitmap = eReferenced::New<eBitmap>(bitmapName, false);
    for (IO::Repository::eEnumerator e(folder + title, extension); e.Found(); e.Next())
    {
        eResourceName entry = e.Name();
        if (!MatchesTextureFile(title, entry))
            continue;
        BitmapFrame frame;
        frame.file = entry;
        bitmap->AddFrame(frame);
    }
    if (bitmap->FrameCount() == 0)
    {
        bitmap->Release();
        FatalErrorString(eReportPlace{"eBitmapLoading", 0}, "Can't create bitmap by image \"" + imageName.Path() + "\"",
                         APP_ERROR);
    }
    uint32_t flags = bitmap->Flags();
    flags = bitmap->FrameCount() > 1 ? (flags | eBitmap::TextureAnimation) : (flags & ~uint32_t(eBitmap::TextureAnimation));
    bitmap->SetFlags(flags);
    std::string key = IO::Repository::MakeKey(bitmapName);
    bitmap->SetCached(true);
    storage->SetResource(bitmap);
    IO::Repository::Insert(storage.release(), key);
    return static_cast<eBitmap*>(GetResource(bitmapName));
}

eBitmap* GetBitmap(const eResourceName& name)
{
    eResourceName resolved;
    bool isImage = false;
    if (ResolveTextureFile(name, &resolved, &isImage))
    {
        if (isImage)
            return CreateBitmapByImage(resolved);
        eResource* resource = GetResource(resolved);
        if (auto* bitmap = dynamic_cast<eBitmap*>(resource))
            return bitmap;
        resource->Release();
    }
    eBitmap* checker = nullptr;
    if (ResolveTextureFile(eResourceName(kCheckerBitmap), &resolved, &isImage) && !isImage)
    {
        eResource* resource = GetResource(resolved);
        checker = dynamic_cast<eBitmap*>(resource);
        if (!checker)
            resource->Release();
    }
    if (!checker && IO::Repository::Exists(eResourceName(Bitmap::eImage::kChecker)))
    {
        checker = CreateBitmapByImage(eResourceName(Bitmap::eImage::kChecker));
        checker->Load(1, true);
        checker->SetFlags(checker->Flags() | eBitmap::Missing);
    }
    eResourceName expanded = name;
    ExpandTextureName(expanded);
    eBitmap* standIn = eReferenced::New<eBitmap>(expanded, false);
    if (!checker)
    {
        // Without the checker file the stand-in still draws: a frame that loads as the checker image.
        BitmapFrame frame;
        frame.file = eResourceName(Bitmap::eImage::kChecker);
        standIn->AddFrame(frame);
        standIn->SetFlags(standIn->Flags() | eBitmap::Missing);
        return standIn;
    }
    standIn->SetFlags(checker->Flags());
    standIn->SetAxis(checker->Axis()[0], checker->Axis()[1]);
    for (const BitmapFrame& frame : checker->Frames())
        standIn->AddFrame(frame);
    standIn->SetAtlas(checker->Atlas());
    checker->Release();
    return standIn;
}

void ClearTextureAliases()
{
    eAliases& aliases = Aliases();
    std::unique_lock guard(aliases.lock);
    aliases.table.clear();
    ForgetTextureMisses();
}

void LoadTextureAliases()
{
    const eResourceName file("/set/textures.set");
    ForgetTextureMisses();
    if (!IO::Repository::Exists(file))
        return;
    const bool shipped = EngineStart::IsGameOrUserResource(file.Path());
    std::map<eResourceName, eResourceName> table;
    eSDLReader reader(shipped ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.OpenResource(file);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            reader.ReadIdentifier();
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                std::string prefix = eResourceName::Normalized("/" + reader.ReadString()).Path();
                while (reader.Peek(TOKEN_BLOCK_START))
                    ReadAliasGroup(reader, prefix, table);
                reader.ReadBlockEnd();
            }
            reader.ReadBlockEnd();
        }
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        KV_WARNING(std::string("Texture aliases not loaded: ") + error.what());
        return;
    }
    eAliases& aliases = Aliases();
    std::unique_lock guard(aliases.lock);
    for (auto& [alias, texture] : table)
        aliases.table[alias] = texture;
}

void InstallBitmapPreloadHooks()
{
    Scene::ePreloadHooks& hooks = Scene::PreloadHooks();
    // Loaded now and let go: the repository keeps the loaded bitmap for its first real user.
    hooks.preloadBitmap = [](const std::string& name) {
        eBitmap* bitmap = GetBitmap(eResourceName(name));
        bitmap->Load(1, false);
        bitmap->Release();
    };
    hooks.isCommonBitmap = [](const std::string& name) {
        eBitmap* bitmap = GetBitmap(eResourceName(name));
        const bool common = (bitmap->Flags() & eBitmap::InCommonTexture) != 0;
        bitmap->Release();
        return common;
    };
    hooks.reloadBitmap = [](const std::string& name) {
        eBitmap* bitmap = GetBitmap(eResourceName(name));
        bitmap->Reload();
        bitmap->Release();
    };
}
