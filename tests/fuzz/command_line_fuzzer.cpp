// The command line into the registry, as start-up fills it: the process command line split into
// words, then the '-' switches under "cmdline" and the store's '+' launch options (which an
// invitation can carry) under "steamcmdline", then the lookups start-up makes of them.
//
// Input: the first byte picks the path (bit 0: the bytes before the first NUL are one command
// line text for SplitCommandLine; otherwise every NUL-separated part is one argv word).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/registry.h"
#include "fuzz_support.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        uint8_t setup = data[0];
        std::vector<std::string> words;
        if ((setup & 1) != 0)
        {
            auto parts = KvFuzz::SplitParts(data + 1, size - 1, 2);
            words = eRegistry::SplitCommandLine(std::string(parts[0]));
        }
        else
        {
            for (std::string_view part : KvFuzz::SplitParts(data + 1, size - 1, 4096))
                words.emplace_back(part);
        }

        eRegistry::Root().Clear();
        eRegistry::FillCommandLine("cmdline", '-', "/opt/kolvarn/kolvarn", words);
        eRegistry::FillCommandLine("steamcmdline", '+', "/opt/kolvarn/kolvarn", words);

        // What start-up asks of them: a switch, its first value and its extra values.
        for (const char* root : {"cmdline", "steamcmdline"})
        {
            eRegistryNode* node = eRegistry::Root().Find(root);
            KV_FUZZ_CHECK(node != nullptr);
            for (size_t i = 0; i < node->ChildCount(); ++i)
            {
                eRegistryNode* child = node->ChildAt(i);
                eRegistryKey key = eRegistryKey::FromString(std::string(root) + "/" + child->Name());
                // A switch that was filled is found again by its name.
                KV_FUZZ_CHECK(key.Exists());
                (void)key.Value();
                for (size_t j = 0; j < child->ChildCount(); ++j)
                    (void)eRegistryKey::ChildAt(key, static_cast<int>(j)).Value();
            }
        }
        eRegistry::Root().Clear();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
