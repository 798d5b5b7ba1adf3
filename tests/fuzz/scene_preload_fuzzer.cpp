// The readers a downloaded scene folder and a saved game feed while a scene loads, on hostile text:
// a preload list, the folder's "remap.set", the progress estimate of a scene file and the saved
// message history. Each is outside content: a broken file is refused (the list and the remap keep
// nothing of it, the estimate counts what it read), never the end of the program. A fatal report, a
// crash, undefined arithmetic, a hang, unbounded memory, an estimate that is not finite or shrinks,
// more entries than the readers' caps, or a history longer than the groups of its text is a finding.
//
// Input: cut at NUL bytes into the preload list "/fuzz/preload", the remap "/fuzz/remap.set", the
// scene file "/fuzz/map" and the text of a "MessageHistory" block.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/sdl_reader.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "scene/loading_progress.h"
#include "scene/message_history.h"
#include "scene/scene_preload.h"

namespace
{
    size_t Count(std::string_view text, std::string_view word)
    {
        size_t count = 0;
        for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
            ++count;
        return count;
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 4);
        parts.resize(4);
        KvFuzz::PutFile("/fuzz/preload", parts[0]);
        KvFuzz::PutFile("/fuzz/remap.set", parts[1]);
        KvFuzz::PutFile("/fuzz/map", parts[2]);

        Scene::ClearPreloadList();
        Scene::ReadPreloadList(eResourceName("/fuzz/preload"));
        KV_FUZZ_CHECK(Scene::PreloadList().size() <= 100000);
        for (const Scene::PreloadEntry& entry : Scene::PreloadList())
            KV_FUZZ_CHECK(entry.count == 1 && entry.kind >= 1 && entry.kind <= 3);
        Scene::ClearPreloadList();

        Scene::LoadItemRemapFile(eResourceName("/fuzz/remap.set"));
        KV_FUZZ_CHECK(Scene::ItemRemap().size() <= 100000);
        for (const auto& [from, to] : Scene::ItemRemap())
            KV_FUZZ_CHECK(Scene::RemapItemName(from) == to);
        Scene::ClearItemRemap();

        Scene::eLoadingProgress progress;
        progress.BeginLoad();
        progress.EstimateScene(eResourceName("/fuzz/map"));
        const float once = progress.Expected();
        KV_FUZZ_CHECK(std::isfinite(once) && once >= 0.0f);
        progress.EstimateScene(eResourceName("/fuzz/map"));
        KV_FUZZ_CHECK(progress.Expected() >= once);
        progress.End();

        const std::string history = "{MessageHistory " + std::string(parts[3]) + "}";
        Scene::eMessageHistory restored;
        eSDLReader reader;
        reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(history, "MessageHistory");
            restored.Read(reader);
        }
        catch (const eSDLError&)
        {
        }
        KV_FUZZ_CHECK(restored.Messages().size() <= Count(parts[3], "message_"));
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
