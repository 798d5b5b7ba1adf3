// The registry file ("/set/registry.reg") on hostile text, as a mod mounted over "/set/" could
// bring it: read in the reader's exception mode (signed "registry", or as a bare block), put in
// place of the registry's root, then asked what the engine asks of it - the keys start-up and the
// subsystems read, every node of the file found again by its path, keys with defaults
// materialised, children walked by index. A malformed file ends in the one typed data error; a
// fatal report, a crash, a hang, unbounded memory or a node of the file not found by its own path
// is a finding.
//
// Input: the first byte selects the set-up (bit 0: signed file, else the text of one node); the
// rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/registry.h"
#include "data/sdl_reader.h"
#include "fuzz_support.h"
#include "io/resource_name.h"

namespace
{
    const char* const kEngineKeys[] = {"cmdline/no_reload_caching", "cmdline/dx", "cmdline/dxdebug",
                                       "editor/human_model", "product_name", "hitpoints/0x0"};
    constexpr size_t kMaxPaths = 64;

    void CollectPaths(eRegistryNode& node, const std::string& prefix, std::vector<std::string>& paths)
    {
        for (size_t i = 0; i < node.ChildCount() && paths.size() < kMaxPaths; ++i)
        {
            eRegistryNode* child = node.ChildAt(i);
            const std::string path = prefix.empty() ? child->Name() : prefix + "/" + child->Name();
            paths.push_back(path);
            CollectPaths(*child, path, paths);
        }
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const uint8_t setup = data[0];
        const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
        eRegistryNode read;
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            if ((setup & 1) != 0)
            {
                KvFuzz::PutFile("/set/registry.reg", text);
                reader.OpenSigned(eResourceName::Normalized("/set/registry.reg"), "registry");
            }
            else
                reader.OpenText(std::string(text));
            read.Read(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            (void)error.what();
            return;
        }

        eRegistryNode& root = eRegistry::Root();
        read.CopyTo(root, true);
        std::vector<std::string> paths;
        CollectPaths(root, "", paths);
        for (const std::string& path : paths)
        {
            KV_FUZZ_CHECK(root.Find(path) != nullptr);
            eRegistryKey key = eRegistryKey::FromString(path);
            KV_FUZZ_CHECK(key.Exists());
            (void)key.Value();
            for (int index = -1; index < 3; ++index)
                (void)eRegistryKey::ChildAt(key, index).Value();
        }
        for (const char* path : kEngineKeys)
        {
            eRegistryKey key = eRegistryKey::FromString(path);
            (void)key.Exists();
            (void)key.Value();
        }
        // A key of its own with the file's first node as its default, as settings keys take theirs.
        if (!paths.empty())
        {
            eRegistryKey key = eRegistryKey::WithDefault("fuzz_defaults/own", paths.front());
            if (key.Exists())
                (void)key.Node()->ChildCount();
        }
        root.Clear();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
