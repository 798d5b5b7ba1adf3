#include "gui/skins.h"

#include "core/report.h"
#include "data/registry.h"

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

bool UseDarkInterface()
{
    return true;
}
