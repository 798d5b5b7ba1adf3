#include "scene/loading_progress.h"

#include "base/fatal_error.h"
#include "data/sdl_reader.h"
#include "l10n/localization_manager.h"
#include "scene/scene_preload.h"

#include <atomic>
#include <cmath>

namespace Scene
{
namespace LoadingProgressDetail
{
    std::atomic<uint32_t> threadedUpdates{0};
}

void eLoadingProgress::Begin(int32_t newKind)
{
    if (depth == 0)
    {
        kind = newKind;
        threaded = false;
        expected = done = fraction = 0.0f;
        Events::Scene::cmSC_IOProgressBegin begun(newKind);
        SendEvent(begun);
    }
    ++depth;
}

void eLoadingProgress::End()
{
    // An End without its Begin must not wrap the depth and leave the tracker busy for ever.
    if (depth <= 0)
        return;
    if (--depth != 0)
        return;
    const int32_t ended = kind;
    kind = kIdle;
    threaded = false;
    expected = done = fraction = 0.0f;
    Events::Scene::cmSC_IOProgressEnd event(ended);
    SendEvent(event);
}

void eLoadingProgress::Update(const std::string& text, float amount)
{
    if (kind == kIdle)
        return;
    done += amount;
    float value = std::fabs(expected) < 0.00001f ? 0.0f : done / expected;
    if (!(value > 0.0f))
        value = 0.0f;
    else if (value > 1.0f)
        value = 1.0f;
    fraction = value;
    Events::Scene::cmSC_IOProgressUpdate update(text);
    if (!threaded)
    {
        SendEvent(update);
        return;
    }
    PostEvent(update);
    const uint32_t count = ++LoadingProgressDetail::threadedUpdates;
    if (count % 50 != 0)
    {
        Events::Scene::cmSC_IOLoadingThreadUpdate recorded;
        SendEvent(recorded);
    }
}

void eLoadingProgress::EstimateScene(const eResourceName& file)
{
    eSDLReader reader;
    reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.OpenResource(file);
        reader.ReadBlockStart();
        reader.NextToken();
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "entity" || word == "human")
                {
                    expected += 1.0f;
                    expected += 1.0f;
                    expected += 0.5f;
                    expected += 0.1f;
                    expected += float(PreloadKindWeight(4));
                }
                else
                    expected += 1.0f;
            }
            reader.SkipBlock(false);
        }
        reader.ReadBlockEnd();
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        // Only an estimate: the load itself reports the file.
        (void)error;
    }
}

eLoadingProgress& LoadingProgress()
{
    static eLoadingProgress progress;
    return progress;
}

std::string ProgressText(const char* key)
{
    if (std::optional<eUnicodeString> text = FindLocalizedText(key))
        return text->Utf8();
    return key;
}

uint32_t ThreadedUpdateCount()
{
    return LoadingProgressDetail::threadedUpdates.load();
}
}
