#pragma once
// The items the scene preload walks: what an entity carries, and every item definition.

namespace Actor
{
    void InstallPreloadHooks();
}
