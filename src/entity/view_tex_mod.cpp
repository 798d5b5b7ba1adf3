#include <map>
#include <mutex>

#include "entity/skeleton.h"
#include "entity/view.h"
#include "io/repository.h"

namespace ViewTexModDetail
{
    // Texture extensions a variant file may have.
    bool IsTextureFile(const std::string& extension)
    {
        static const char* const kExtensions[] = {".dds", ".tga", ".png", ".jpg", ".bmp", ".hdr", ".ebm", ".tex"};
        for (const char* e : kExtensions)
            if (extension == e)
                return true;
        return false;
    }

    struct eCache
    {
        std::mutex lock;
        std::map<eResourceName, std::vector<eTextureVariant>> variants;
    };
    eCache& Cache()
    {
        static eCache cache;
        return cache;
    }

    std::string WithoutMarkSuffix(const std::string& base)
    {
        for (const char* suffix : {"_x", "_xx"})
        {
            const size_t n = std::char_traits<char>::length(suffix);
            if (base.size() >= n && base.compare(base.size() - n, n, suffix) == 0)
                return base.substr(0, base.size() - n);
        }
        return base;
    }

    void AddName(std::vector<eTag>& names, const eTag& name)
    {
        for (const eTag& known : names)
            if (known == name)
                return;
        names.push_back(name);
    }
}

std::string TextureBaseName(const std::string& name)
{
    const size_t at = name.find('#');
    return at == std::string::npos ? name : name.substr(0, at);
}

eTag TextureModTag(const std::string& name)
{
    const size_t at = name.find('#');
    return at == std::string::npos ? eTag() : eTag(name.substr(at + 1));
}

std::vector<eTextureVariant> GetTextureVariants(const eResourceName& base)
{
    using namespace ViewTexModDetail;
    eCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    auto found = cache.variants.find(base);
    if (found != cache.variants.end())
        return found->second;
    std::vector<eTextureVariant>& list = cache.variants[base];
    const std::string prefix = base.Path() + "#";
    eResourceName folder;
    base.GetPart(folder, eResourceName::Folder);
    for (IO::Repository::eEnumerator e(folder, ""); e.Found(); e.Next())
    {
        const eResourceName entry = e.Name();
        if (!entry.StartsWith(prefix) || !IsTextureFile(entry.Part(eResourceName::Extension).Path()))
            continue;
        const std::string& path = entry.Path();
        std::string mod = path.substr(prefix.size(), path.rfind('.') - prefix.size());
        if (mod.empty() || mod.find('/') != std::string::npos)
            continue;
        eTextureVariant variant;
        if (mod.back() == '$')
        {
            mod.pop_back();
            variant.marked = true;
        }
        variant.mod = eTag(mod);
        list.push_back(variant);
    }
    return list;
}

void ClearTextureVariantCache()
{
    ViewTexModDetail::Cache().variants.clear();
}

eTextureVariant FindTextureMod(const eViewTexMod& set, const std::string& name, std::string* outBase)
{
    using namespace ViewTexModDetail;
    if (name.empty())
        return {set.name, false};
    eTag wanted = set.name;
    const std::string base = TextureBaseName(name);
    if (outBase)
        *outBase = base;
    const eResourceName key = eResourceName::Normalized(WithoutMarkSuffix(base));
    const eResourceName keyFile = key.Part(eResourceName::Title);
    for (const eViewTexMod::eEntry& entry : set.entries)
        if (entry.texture.Part(eResourceName::Title) == keyFile)
        {
            wanted = entry.modification;
            break;
        }
    if (wanted.IsEmpty())
        return {};
    const std::vector<eTextureVariant> variants = GetTextureVariants(eResourceName::Normalized(base));
    for (const eTag& mod : {wanted, set.defaultName})
    {
        if (mod.IsEmpty())
            continue;
        for (const eTextureVariant& variant : variants)
            if (variant.mod == mod)
                return variant;
    }
    return {};
}

bool ResolveTextureVariant(eTexModVisit& visit, const std::string& slotName, std::string& outName, bool& outMarked)
{
    outMarked = false;
    if (visit.mode != eTexModVisit::APPLY)
    {
        for (const eTextureVariant& variant : GetTextureVariants(eResourceName::Normalized(TextureBaseName(slotName))))
            ViewTexModDetail::AddName(visit.names, variant.mod);
        const eResourceName texture = eResourceName::Normalized(slotName);
        bool known = false;
        for (const eResourceName& t : visit.textures)
            known |= t == texture;
        if (!known && !slotName.empty())
            visit.textures.push_back(texture);
        return false;
    }
    if (!visit.set)
        return false;
    const eTextureVariant variant = FindTextureMod(*visit.set, slotName, &outName);
    if (!variant.mod.IsEmpty())
    {
        outName += eResourceName::Normalized("#" + variant.mod.ToString()).Path();
        if (variant.marked)
        {
            outName += "$";
            outMarked = true;
        }
    }
    return outName != slotName;
}

void eViewTexMod::Prune(eSkeleton& skeleton)
{
    eTexModVisit visit;
    visit.mode = eTexModVisit::LIST_TEXTURES;
    skeleton.ForEachView([&](eView& view, eBone&) { view.VisitTexMods(visit); });
    std::erase_if(entries, [&](const eEntry& entry) {
        for (const eResourceName& used : visit.textures)
            if (used == entry.texture)
                return false;
        return true;
    });
    bool offered = false;
    for (const eTag& n : visit.names)
        offered |= n == name;
    if (!offered)
        name = eTag();
}
