#include "gui/skins.h"

#include "core/report.h"
#include "data/registry.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace
{
    const char* const kSkinRegistryPath = "interfaceskin";
    int32_t currentSkin = 0;

    eRegistryNode* SkinRoot()
    {
        return eRegistry::Root().FindChild(kSkinRegistryPath);
    }

    // -1 when the registry holds no skin of exactly that name.
    int32_t SkinIndex(const std::string& name)
    {
        if (eRegistryNode* skins = SkinRoot())
            for (size_t i = 0; i < skins->ChildCount(); ++i)
                if (skins->ChildAt(i)->Name() == name)
                    return int32_t(i);
        return -1;
    }
}

const char* GetSkinRegistryPath()
{
    return kSkinRegistryPath;
}

int32_t GetCurrentSkin()
{
    return currentSkin;
}

void SelectSkinByName(const std::string& name)
{
    const int32_t index = SkinIndex(name);
    if (index < 0)
        FatalError(eReportPlace{"eGUI", 116}, "Can't apply desired skin", APP_ERROR);
    currentSkin = index;
}

bool SkinExists(const std::string& name)
{
    return SkinIndex(name) >= 0;
}

eSkinScope SelectSkin(const std::string& name)
{
    const eSkinScope scope{currentSkin};
    SelectSkinByName(name);
    return scope;
}

void RestoreSkin(const eSkinScope& scope)
{
    currentSkin = scope.saved;
}

eConditionalSkinScope SelectSkinIfPresent(const std::string& name)
{
    eConditionalSkinScope scope{currentSkin, false};
    if (!name.empty() && SkinExists(name))
    {
        scope.applied = true;
        SelectSkinByName(name);
    }
    return scope;
}

eConditionalSkinScope SelectSkinIfPresent(const char* name)
{
    return SelectSkinIfPresent(std::string(name ? name : ""));
}

void RestoreSkinIfSelected(const eConditionalSkinScope& scope)
{
    if (scope.applied)
        currentSkin = scope.saved;
}

eSkinScope SelectMenuSkin(const std::string& lightSkin, const std::string& darkSkin)
{
    return SelectSkin(UseDarkInterface() ? darkSkin : lightSkin);
}

void RestoreMenuSkin(const eSkinScope& scope)
{
    RestoreSkin(scope);
}

eSkinScope SelectSkinByIndex(int32_t index)
{
    const eSkinScope scope{currentSkin};
    eRegistryNode* skins = SkinRoot();
    const eRegistryNode* skin = skins && index >= 0 ? skins->ChildAt(size_t(index)) : nullptr;
    // An index that names no skin gets the same answer as a name that names none.
    SelectSkinByName(skin ? skin->Name() : std::string());
    return scope;
}

void SelectDefaultSkin()
{
    SelectSkinByName("default_skin");
}

namespace
{
    const eRegistryNode* SkinValueNode(const eRegistryNode* skin, const std::string& key)
    {
        return skin ? const_cast<eRegistryNode*>(skin)->Find(key) : nullptr;
    }
}

std::string GetSkinTextOf(const std::string& skin, const std::string& key)
{
    eRegistryNode* skins = SkinRoot();
    const eRegistryNode* node = SkinValueNode(skins ? skins->FindChild(skin) : nullptr, key);
    return node ? node->Value() : std::string();
}

std::string ReadSkinText(const std::string& key, const std::string& fallback)
{
    eRegistryNode* skins = SkinRoot();
    const eRegistryNode* node = SkinValueNode(skins ? skins->ChildAt(size_t(currentSkin)) : nullptr, key);
    return node ? node->Value() : fallback;
}

std::string GetSkinText(const std::string& key)
{
    return ReadSkinText(key, std::string());
}

namespace
{
    // A skin text as a whole number within [low, high], or nothing.
    std::optional<long long> SkinNumber(const std::string& text, long long low, long long high)
    {
        if (text.empty())
            return std::nullopt;
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(text.c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || value < low || value > high)
            return std::nullopt;
        return value;
    }
}

uint32_t ParseSkinColour(const std::string& text, uint32_t fallback)
{
    return uint32_t(SkinNumber(text, 0, 0xFFFFFFFFll).value_or(fallback));
}

int32_t ParseSkinInt(const std::string& text, int32_t fallback)
{
    return int32_t(SkinNumber(text, INT32_MIN, INT32_MAX).value_or(fallback));
}

uint32_t GetSkinColour(const std::string& key, uint32_t fallback)
{
    return ParseSkinColour(GetSkinText(key), fallback);
}

int32_t GetSkinInt(const std::string& key, int32_t fallback)
{
    return ParseSkinInt(GetSkinText(key), fallback);
}

bool UseDarkInterface()
{
    return true;
}
