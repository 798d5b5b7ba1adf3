#pragma once
// The current GUI skin: the index of a child of the registry key "interfaceskin", whose children
// are the skins in their stored order. Skinners read their style values for the current skin when
// a dialog asks; code that builds or draws a dialog in a particular look brackets that work with a
// select and the matching restore, and the pairs nest. "main_loop" only.

#include <cstdint>
#include <string>

struct eSkinScope
{
    int32_t saved = 0;
};

struct eConditionalSkinScope
{
    int32_t saved = 0;
    bool applied = false;
};

const char* GetSkinRegistryPath();
int32_t GetCurrentSkin();

// Fatal ("Can't apply desired skin") when the skin registry holds no skin of exactly that name.
void SelectSkinByName(const std::string& name);
// Compares exactly as SelectSkinByName does, so a true answer never leads to its fatal error.
bool SkinExists(const std::string& name);
eSkinScope SelectSkin(const std::string& name);
void RestoreSkin(const eSkinScope& scope);
eConditionalSkinScope SelectSkinIfPresent(const std::string& name);
eConditionalSkinScope SelectSkinIfPresent(const char* name);
void RestoreSkinIfSelected(const eConditionalSkinScope& scope);
eSkinScope SelectMenuSkin(const std::string& lightSkin, const std::string& darkSkin);
void RestoreMenuSkin(const eSkinScope& scope);
eSkinScope SelectSkinByIndex(int32_t index);
void SelectDefaultSkin();

// A value of a skin: the text under "<skin>/<key>" (as "console/text_style"), empty when that skin
// has none. Reads only the registry, so any thread may ask while the registry is not reloaded.
std::string GetSkinTextOf(const std::string& skin, const std::string& key);
// The same in the current skin.
std::string GetSkinText(const std::string& key);
// The same with a fallback for a key the current skin lacks (an empty value is still its value).
std::string ReadSkinText(const std::string& key, const std::string& fallback);
// A skin's colour text, written 0xAARRGGBB (or in decimal), and a skin's whole number; the fallback
// when the text is empty, not a number or out of range.
uint32_t ParseSkinColour(const std::string& text, uint32_t fallback);
int32_t ParseSkinInt(const std::string& text, int32_t fallback);
// A colour of the current skin, written 0xAARRGGBB; the fallback when absent or not a number.
uint32_t GetSkinColour(const std::string& key, uint32_t fallback);

// A whole number of the current skin; the fallback when absent or not a number.
int32_t GetSkinInt(const std::string& key, int32_t fallback);

// Whether the interface uses its dark variants; it always does.
bool UseDarkInterface();
