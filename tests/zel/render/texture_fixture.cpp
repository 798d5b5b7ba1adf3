#include "texture_fixture.h"

#include "data/registry.h"
#include "io/repository.h"
#include "support/temp_tree.h"
#include "zel/render/bitmap_loading.h"
#include "zel/render/bitmap_manager.h"

#include <fstream>
#include <iterator>

namespace KvTextureTest
{
    std::string Tga(int32_t width, int32_t height, uint32_t argb)
    {
        std::string out(18, '\0');
        out[2] = 2;
        out[12] = char(width & 0xFF);
        out[13] = char(width >> 8);
        out[14] = char(height & 0xFF);
        out[15] = char(height >> 8);
        out[16] = 32;
        out[17] = 0x28;
        for (int32_t i = 0; i < width * height; ++i)
            for (int b = 0; b < 4; ++b)
                out.push_back(char((argb >> (8 * b)) & 0xFF));
        return out;
    }

    std::string Dds(int32_t width, int32_t height, uint32_t argb)
    {
        std::string out = "DDS ";
        auto u32 = [&](uint32_t v) {
            for (int b = 0; b < 4; ++b)
                out.push_back(char((v >> (8 * b)) & 0xFF));
        };
        u32(124);
        u32(0x100F);
        u32(uint32_t(height));
        u32(uint32_t(width));
        u32(uint32_t(width) * 4);
        u32(0);
        u32(1);
        for (int i = 0; i < 11; ++i)
            u32(0);
        u32(32);
        u32(0x41);
        u32(0);
        u32(32);
        u32(0x00FF0000);
        u32(0x0000FF00);
        u32(0x000000FF);
        u32(0xFF000000);
        u32(0x1000);
        for (int i = 0; i < 4; ++i)
            u32(0);
        for (int32_t i = 0; i < width * height; ++i)
            u32(argb);
        return out;
    }

    void eTextureFixture::SetUp()
    {
        std::ifstream checker(KvTest::GameData() / "resource/texture/common/checker.dds", std::ios::binary);
        Game("texture/common/checker.dds", std::string(std::istreambuf_iterator<char>(checker), {}));
        eRegistryKey::FromText("common_textures").SetValue("/texture/common/");
        ClearTextureAliases();
    }

    void eTextureFixture::TearDown()
    {
        Bitmap::Manager().ReleaseCommonTextures();
        Bitmap::Manager().ClearQualityPresets();
        ClearTextureAliases();
        Stop();
    }

    void eTextureFixture::GameShaders()
    {
        for (const char* file : {"vs.hlsl", "ps.hlsl", "material_common.hlsli"})
        {
            std::ifstream in(KvTest::GameData() / "resource/shader" / file, std::ios::binary);
            Game(std::string("shader/") + file, std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }

    void eTextureFixture::Game(const std::string& name, const std::string& bytes)
    {
        Tree().Write("base/resource/" + name, bytes);
    }

    void eTextureFixture::Mod(const std::string& name, const std::string& bytes)
    {
        Tree().Write("mod/" + name, bytes);
        IO::Repository::MountFolder(eResourceName(Tree().Root().string() + "/mod/"), "resource/");
        ForgetTextureMisses();
    }

    void eTextureFixture::Begin(const std::string& device)
    {
        Start(device);
    }
}
