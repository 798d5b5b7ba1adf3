#include "entity/entity_scene.h"

#include <vector>

#include "base/event.h"
#include "base/fatal_error.h"
#include "data/sdl_reader.h"
#include "entity/entity.h"
#include "entity/entity_raw.h"
#include "text/format.h"

namespace EntitySceneDetail
{
    std::vector<eEntity*>& Loaded()
    {
        static std::vector<eEntity*> loaded;
        return loaded;
    }

    // The loaded entities are let go with the scene.
    class eLoadedRelease : public eEventable
    {
    public:
        eLoadedRelease() { Subscribe(4019); }
        ~eLoadedRelease() override { Subscribe(4019, false); }
        void OnEvent(eEvent& event) override
        {
            if (event.id == 4019)
                ReleaseLoadedSceneEntities();
        }
    };
    eLoadedRelease loadedRelease;
}

eEntity* ReadSceneEntityBlock(int32_t keyword, eSDLReader& reader)
{
    if (keyword != kSceneEntityKeyword)
        return nullptr;
    const eResourceName path = ReadResourceName(reader);
    const std::string name = path.Part(eResourceName::Title).Path();
    eEntity* prototype = LoadRawEntity(name);
    if (!prototype)
    {
        WarningString("eEntitySerialize", 0, eFormat("can't spawn entity %1%").Arg(path.Path()).Text());
        reader.SkipBlock(false);
        return nullptr;
    }
    auto* entity = static_cast<eEntity*>(prototype->Instantiate(2));
    entity->Read(reader);
    reader.ReadBlockEnd();
    EntitySceneDetail::Loaded().push_back(entity);
    return entity;
}

size_t LoadedSceneEntityCount()
{
    return EntitySceneDetail::Loaded().size();
}

void ReleaseLoadedSceneEntities()
{
    std::vector<eEntity*> loaded;
    loaded.swap(EntitySceneDetail::Loaded());
    for (eEntity* entity : loaded)
        entity->Release();
}
