#pragma once
// Texture names: everything in the game names a texture by a resource name without extension. Here
// such a name becomes a bitmap: "#" aliases (from "/set/textures.set") and the "$" folder shorthand
// are expanded, the repository is searched for the texture's files, a bitmap file (".tex" over
// ".ebm") wins over image files (".png" > ".jpg" > ".bmp" > ".tga" > ".dds"), a texture that exists
// only as image files gets a bitmap built in memory (numbered frames under "/interface/" and
// "/map/"), and a name without any file gets a fresh stand-in marked missing that shares the
// checker's surface.
//
// The texture folder stack is per thread; the alias table is written only while game data loads.

#include "io/resource_name.h"

#include <optional>
#include <string>
#include <vector>

class eBitmap;

// The bitmap for a texture name, with one reference for the caller; never null.
eBitmap* GetBitmap(const eResourceName& name);
bool BitmapFileExists(const eResourceName& name);
// Whether a file exists for the name; which one (an image's name is the expanded name plus the
// image's extension) and whether it is an image file.
bool ResolveTextureFile(const eResourceName& name, eResourceName* resolved = nullptr, bool* isImage = nullptr);
void ExpandTextureName(eResourceName& name);
void PushTextureFolder(const eResourceName& folder);
void PopTextureFolder();
// The bitmap built in memory from an image file and its numbered siblings, registered in the
// repository under the image's folder and title with ".ebm".
eBitmap* CreateBitmapByImage(const eResourceName& imageName);
bool MatchesTextureFile(const std::string& title, const eResourceName& entry);
// For each extension of the table in order, the first entry with it; the last extension found wins.
std::optional<eResourceName> FindByExtension(const std::vector<eResourceName>& entries,
                                             const std::vector<std::string>& extensions);
const std::vector<std::string>& BitmapFileExtensions();
const std::vector<std::string>& ImageFileExtensions();

// The alias table: filled from "/set/textures.set" when game data loads, emptied when it unloads.
void LoadTextureAliases();
// The scene preload's bitmap steps: load a texture ahead, tell a common one, reload one.
void InstallBitmapPreloadHooks();
void ClearTextureAliases();
std::optional<eResourceName> FindTextureAlias(const eResourceName& alias);
// Misses are remembered by name until the repository changes (game data load and unload call this).
void ForgetTextureMisses();

// The folder of the common textures (registry "common_textures"), normalised; "" when unset.
eResourceName CommonTexturesFolder();
