// Texture tests: a renderer fixture whose tree holds the shipped checker, with helpers that write
// small images (32-bit TGA, uncompressed DDS) and mount a folder outside the game as a mod would.
#pragma once

#include "renderer_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KvTextureTest
{
    // 32-bit TGA bytes, rows from the top, every pixel the same B, G, R, A value.
    std::string Tga(int32_t width, int32_t height, uint32_t argb);
    // Uncompressed A8R8G8B8 DDS bytes of one level, every pixel the same value.
    std::string Dds(int32_t width, int32_t height, uint32_t argb);

    class eTextureFixture : public KvRenderTest::eRendererFixture
    {
    protected:
        void SetUp() override;
        void TearDown() override;
        // Writes below the game's resource tree (shipped data); call before Begin.
        void Game(const std::string& name, const std::string& bytes);
        // Copies the shipped material shaders into the tree (materials that draw compile them).
        void GameShaders();
        // Writes below a mod folder outside the game, mounted over the resource tree at once.
        void Mod(const std::string& name, const std::string& bytes);
        // Mounts the tree and makes the device.
        void Begin(const std::string& device = "null");
    };
}
