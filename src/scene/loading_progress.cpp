#include "scene/loading_progress.h"

#include "scene/scene_services.h"

namespace Scene
{
void eLoadingProgress::BeginLoad()
{
    *this = eLoadingProgress();
    active = true;
}

void eLoadingProgress::BeginSave()
{
    BeginLoad();
    saving = true;
}

void eLoadingProgress::End()
{
    active = false;
}

void eLoadingProgress::Update(const char* key, int units)
{
    done += units;
    if (key && text != key)
    {
        text = key;
        steps.push_back(text);
    }
    if (Queries().progress)
        Queries().progress(key, float(units));
}

eLoadingProgress& LoadingProgress()
{
    static eLoadingProgress progress;
    return progress;
}
}
