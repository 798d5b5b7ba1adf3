#pragma once
// The entity model's answers to the scene preload: definition prototypes with their texture
// variants, the variants of the scene's entities and the textures their skeletons use.

namespace Entity
{
    void InstallPreloadHooks();
}
