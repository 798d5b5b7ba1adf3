// Shader loaders and the shader cache. The cache folders are outside input: every file is checked
// before it is believed, the invalidating delete stays inside the user cache folder, and include
// names stay below "/shader/".
#include "renderer_fixture.h"

#include "data/registry.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "text/md5.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/device/shader_container.h"
#include "zel/render/shader_cache.h"
#include "zel/render/shader_loader.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace KvShaderCacheTest
{
    using namespace Render;
    namespace fs = std::filesystem;

    const char* const kShader = R"(
#include "inc/common.hlsli"
VSOut VSMain(VSIn i) { VSOut o; o.pos = float4(i.pos, 0.5, 1); o.col = i.col * SCALE; return o; }
float4 PSMain(VSOut i) : SV_Target { return i.col; }
)";
    const char* const kCommon = R"(
#ifndef SCALE
#define SCALE 1
#endif
struct VSIn { float2 pos : POSITION; float4 col : COLOR0; };
struct VSOut { float4 pos : SV_Position; float4 col : COLOR0; };
)";

    std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    TEST(ShaderCacheKey, KeysAndFileNamesFollowNameEntryAndDefines)
    {
        struct Case
        {
            const char* name;
            const char* entry;
            Shader::eDefines defines;
            const char* key;
        };
        const Case cases[] = {
            {"postprocess/gauss_blur", "PS_Horiz", {}, "postprocess/gauss_blur[PS_Horiz]"},
            {"PostProcess\\Gauss_Blur.hlsl", "PS_Vert", {}, "postprocess/gauss_blur[PS_Vert]"},
            {"a", "VS", {{"B", ""}, {"C", "2"}}, "a[VS]$B$C#2"},
            {"a", "VS", {{"C", "2"}, {"B", ""}}, "a[VS]$C#2$B"},
        };
        for (const Case& c : cases)
        {
            const eShaderCacheKey k = MakeShaderCacheKey(eResourceName(c.name), c.entry, c.defines, ".pso");
            EXPECT_EQ(k.key, c.key);
            std::string lower = c.key;
            for (char& ch : lower)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(k.fileName, "@/shader_cache/" + Md5Hex(lower) + ".pso");
            std::string name, entry;
            Shader::eDefines defines;
            ASSERT_TRUE(ParseShaderCacheKey(k.key, name, entry, defines));
            EXPECT_EQ(entry, c.entry);
            ASSERT_EQ(defines.size(), c.defines.size());
            for (size_t i = 0; i < defines.size(); ++i)
            {
                EXPECT_EQ(defines[i].name, c.defines[i].name);
                EXPECT_EQ(defines[i].value, c.defines[i].value);
            }
        }
        std::string name, entry;
        Shader::eDefines defines;
        EXPECT_FALSE(ParseShaderCacheKey("no brackets", name, entry, defines));
        EXPECT_FALSE(ParseShaderCacheKey("open[only", name, entry, defines));
    }

    TEST(ShaderCacheFile, LengthPrefixesRoundTripAndBrokenFilesAreRefused)
    {
        const std::string longKey(300, 'k');
        const uint8_t code[] = {1, 2, 3};
        const std::vector<uint8_t> bytes = ShaderCacheFileBytes(longKey, code, sizeof code);
        ASSERT_EQ(bytes.size(), 4 + 300 + 3u);
        EXPECT_EQ(bytes[0], 255);
        EXPECT_EQ(bytes[1] | bytes[2] << 8 | bytes[3] << 16, 300);
        eShaderCacheFile file;
        ASSERT_TRUE(ParseShaderCacheFile(bytes.data(), bytes.size(), file));
        EXPECT_TRUE(file.hasKey);
        EXPECT_EQ(file.key, longKey);
        EXPECT_EQ(file.code, std::vector<uint8_t>(code, code + 3));

        const std::vector<uint8_t> shortForm = ShaderCacheFileBytes("a[VS]", code, sizeof code);
        EXPECT_EQ(shortForm[0], 5);

        struct Case
        {
            const char* what;
            std::vector<uint8_t> bytes;
            bool ok;
            bool hasKey;
        };
        std::vector<uint8_t> container = {'K', 'S', 'H', '1', 9, 9, 9};
        std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + 200);
        const Case cases[] = {
            {"truncated key", truncated, false, false},
            {"huge length prefix", {255, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'}, false, false},
            {"key without code", {3, 'a', 'b', 'c'}, true, false},  // four bytes: bare code
            {"key without code, longer", {4, 'a', 'b', 'c', 'd'}, false, false},
            {"bare container", container, true, false},
            {"empty", {}, false, false},
        };
        for (const Case& c : cases)
        {
            eShaderCacheFile parsed;
            EXPECT_EQ(ParseShaderCacheFile(c.bytes.data(), c.bytes.size(), parsed), c.ok) << c.what;
            if (c.ok)
            {
                EXPECT_EQ(parsed.hasKey, c.hasKey) << c.what;
            }
        }
    }

    TEST(ShaderIncludes, NamesThatLeaveTheShaderFolderAreRefused)
    {
        struct Case
        {
            const char* name;
            const char* resolved;
        };
        const Case cases[] = {
            {"inc/Common.hlsli", "/shader/inc/common.hlsli"},
            {"inc\\common.hlsli", "/shader/inc/common.hlsli"},
            {"../secret.txt", ""},
            {"inc/../../x", ""},
            {"a/..", ""},
            {"/etc/passwd", ""},
            {"@/profiles/x", ""},
            {"!x", ""},
            {":x", ""},
            {"c:/x", ""},
            {"", ""},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Shader::IncludeResourceName(c.name), c.resolved) << c.name;
    }

    class ShaderCache : public KvRenderTest::eRendererFixture
    {
    protected:
        void SetUp() override
        {
            Tree().Write("base/resource/shader/test.hlsl", kShader);
            Tree().Write("base/resource/shader/inc/common.hlsli", kCommon);
            // A source in a sub-folder: its include is still read from below "/shader/".
            Tree().Write("base/resource/shader/sub/uses.hlsl", kShader);
            Start("null");
        }
        fs::path UserCache() const { return const_cast<ShaderCache*>(this)->Tree().User() / "shader_cache"; }
        std::vector<std::string> CacheFiles(const char* extension) const
        {
            std::vector<std::string> names;
            if (fs::exists(UserCache()))
                for (auto& entry : fs::directory_iterator(UserCache()))
                    if (entry.path().extension() == extension)
                        names.push_back(entry.path().filename().string());
            return names;
        }
    };

    TEST_F(ShaderCache, ARequestCompilesOnceAndItsFileHoldsItsKey)
    {
        eHwShaderVertex* first = LoadVertexShader("test", "VSMain", {});
        ASSERT_NE(first, nullptr);
        eHwShaderVertex* second = LoadVertexShader("test", "VSMain", {});
        EXPECT_EQ(first, second);
        const eShaderCacheKey key = MakeShaderCacheKey("test", "VSMain", {}, ".vso");
        const std::string bytes = ReadFile(UserCache() / (Md5Hex("test[vsmain]") + ".vso"));
        ASSERT_GT(bytes.size(), 1 + key.key.size());
        EXPECT_EQ(uint8_t(bytes[0]), key.key.size());
        EXPECT_EQ(bytes.substr(1, key.key.size()), "test[VSMain]");
        EXPECT_TRUE(Shader::IsContainer(bytes.data() + 1 + key.key.size(), bytes.size() - 1 - key.key.size()));
        first->Release();
        second->Release();

        // Defines in another order: another key, another file.
        eHwShaderVertex* ab = LoadVertexShader("test", "VSMain", {{"A", ""}, {"SCALE", "2"}});
        eHwShaderVertex* ba = LoadVertexShader("test", "VSMain", {{"SCALE", "2"}, {"A", ""}});
        ASSERT_NE(ab, nullptr);
        EXPECT_NE(ab, ba);
        EXPECT_EQ(CacheFiles(".vso").size(), 3u);
        ab->Release();
        ba->Release();

        eHwShaderPixel* nested = LoadPixelShader("sub/uses", "PSMain", {});
        EXPECT_NE(nested, nullptr) << "the include of a sub-folder's source is read below /shader/";
        if (nested)
            nested->Release();
    }

    TEST_F(ShaderCache, WithoutCachingEveryRequestCompilesAndNothingIsWritten)
    {
        r_cacheGeneratedShaders = false;
        eHwShaderPixel* a = LoadPixelShader("test", "PSMain", {});
        eHwShaderPixel* b = LoadPixelShader("test", "PSMain", {});
        r_cacheGeneratedShaders = true;
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a, b);
        EXPECT_TRUE(CacheFiles(".pso").empty());
        a->Release();
        b->Release();
    }

    TEST_F(ShaderCache, ACompileErrorIsLoggedForEveryRequest)
    {
        Tree().Write("base/resource/shader/broken.hlsl", "float4 PSMain( : SV_Target { }");
        IO::Repository::MountFolder(eResourceName((Tree().Base() / "resource/shader").string() + "/"),
                                    IO::Repository::MakeKey(eResourceName("/shader/")));
        for (int i = 0; i < 2; ++i)
        {
            KvRenderTest::eConsoleCapture console;
            EXPECT_EQ(LoadPixelShader("broken", "PSMain", {}), nullptr);
            EXPECT_TRUE(console.Has("Pixel Shader [PSMain] from [broken] compile error:"));
            EXPECT_TRUE(console.Has("   ***"));
        }
        EXPECT_TRUE(CacheFiles(".pso").empty());
    }

    TEST_F(ShaderCache, AResetReloadsVertexAndPixelShadersFromDisk)
    {
        eHwShaderVertex* vs = LoadVertexShader("test", "VSMain", {});
        ASSERT_NE(vs, nullptr);
        vs->Release();
        EXPECT_EQ(VertexShaderCache().Size(), 1u);
        Reacquire();
        EXPECT_EQ(VertexShaderCache().Size(), 1u) << "preloaded from its file";
        eHwShaderVertex* again = LoadVertexShader("test", "VSMain", {});
        EXPECT_NE(again, nullptr);
        EXPECT_EQ(VertexShaderCache().Size(), 1u) << "served from the preload";
        if (again)
            again->Release();
    }

    // Planted and broken files: none is trusted, none stops the program, each is replaced.
    TEST_F(ShaderCache, BrokenOrForeignCacheFilesAreDroppedAndRebuilt)
    {
        eHwShaderVertex* vs = LoadVertexShader("test", "VSMain", {});
        ASSERT_NE(vs, nullptr);
        vs->Release();
        const fs::path good = UserCache() / (Md5Hex("test[vsmain]") + ".vso");
        const std::string goodBytes = ReadFile(good);
        const std::string code = goodBytes.substr(1 + 12);
        eHwShaderPixel* ps = LoadPixelShader("test", "PSMain", {});
        ASSERT_NE(ps, nullptr);
        ps->Release();
        const std::string pixelCode = ReadFile(UserCache() / (Md5Hex("test[psmain]") + ".pso")).substr(1 + 12);

        struct Case
        {
            const char* what;
            std::string bytes;
        };
        const Case cases[] = {
            {"truncated", goodBytes.substr(0, 10)},
            {"huge length prefix", std::string("\xFF\xFF\xFF\xFF", 4) + code},
            {"garbage code", std::string(1, '\x0C') + "test[VSMain]" + "not a container"},
            {"another stage's code", std::string(1, '\x0C') + "test[VSMain]" + pixelCode},
            {"another key", std::string(1, '\x0C') + "fake[VSMain]" + code},
        };
        for (const Case& c : cases)
        {
            std::ofstream(good, std::ios::binary | std::ios::trunc) << c.bytes;
            KvRenderTest::eConsoleCapture console;
            Reacquire();
            eHwShaderVertex* loaded = LoadVertexShader("test", "VSMain", {});
            ASSERT_NE(loaded, nullptr) << c.what;
            loaded->Release();
            EXPECT_EQ(ReadFile(good), goodBytes) << c.what << ": compiled again and written back";
        }
    }

    TEST_F(ShaderCache, ChangedSourcesEmptyTheUserCacheAndFollowNoLinks)
    {
        eHwShaderVertex* vs = LoadVertexShader("test", "VSMain", {});
        ASSERT_NE(vs, nullptr);
        vs->Release();
        const std::string crc = ReadFile(UserCache() / "$crc$");
        EXPECT_EQ(crc.size(), 4u);

        // Outside the cache folder, reachable through links planted inside it.
        Tree().Write("outside/keep.txt", "keep");
        fs::create_directory_symlink(Tree().Root() / "outside", UserCache() / "linked_folder");
        fs::create_symlink(Tree().Root() / "outside/keep.txt", UserCache() / "linked_file.vso");
        Tree().Write("user/shader_cache/nested/old.vso", "old");

        Tree().Write("base/resource/shader/inc/common.hlsli", std::string(kCommon) + "\n// changed\n");
        KvRenderTest::eConsoleCapture console;
        Reacquire();
        EXPECT_TRUE(console.Has("Invalidating shader cache"));
        EXPECT_TRUE(CacheFiles(".vso").empty());
        EXPECT_FALSE(fs::exists(UserCache() / "nested"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(UserCache() / "linked_folder")));
        EXPECT_EQ(ReadFile(Tree().Root() / "outside/keep.txt"), "keep");
        EXPECT_NE(ReadFile(UserCache() / "$crc$"), crc);

        // Nothing changed since: no second invalidation.
        KvRenderTest::eConsoleCapture quiet;
        Reacquire();
        EXPECT_FALSE(quiet.Has("Invalidating shader cache"));
    }

    TEST_F(ShaderCache, TheShippedCacheIsLinkedOnlyWhenBuiltFromTheseSources)
    {
        eHwShaderPixel* ps = LoadPixelShader("test", "PSMain", {});
        ASSERT_NE(ps, nullptr);
        ps->Release();
        const std::string name = Md5Hex("test[psmain]") + ".pso";
        const std::string bytes = ReadFile(UserCache() / name);
        const std::string crc = ReadFile(UserCache() / "$crc$");
        for (bool matching : {false, true})
        {
            Tree().Write("base/resource/shader/cache/" + name, bytes);
            Tree().Write("base/resource/shader/cache/$crc$", matching ? crc : std::string("\1\2\3\4", 4));
            fs::remove(UserCache() / name);
            Stop();
            Start("null");
            EXPECT_EQ(PixelShaderCache().Size(), matching ? 1u : 0u) << matching;
            EXPECT_FALSE(fs::exists(UserCache() / name));
        }
    }
}

namespace KvShaderCacheTest
{
    // The rebuild switch compiles every vertex and pixel file from its key at the first acquire of
    // the process; with caching off the results are dropped, so both caches stay empty.
    TEST_F(ShaderCache, TheRebuildSwitchRecompilesFromTheKeysOnce)
    {
        eHwShaderVertex* vs = LoadVertexShader("test", "VSMain", {{"SCALE", "3"}});
        ASSERT_NE(vs, nullptr);
        vs->Release();
        eRegistry::Root().CreatePath("cmdline/rebuildshadercache", false);
        ResetShaderCacheRebuild();
        r_cacheGeneratedShaders = false;
        Reacquire();
        EXPECT_EQ(VertexShaderCache().Size(), 0u) << "compiled from its key and dropped";
        Reacquire();
        EXPECT_EQ(VertexShaderCache().Size(), 1u) << "the switch acts once: loaded from the file";
        r_cacheGeneratedShaders = true;
        eRegistry::Root().Find("cmdline")->RemoveChildren("rebuildshadercache");
    }
}
