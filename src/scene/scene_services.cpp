#include "scene/scene_services.h"

#include <array>

namespace Scene
{
    namespace ServicesDetail
    {
        const char* const serviceNames[] = {
#define KV_SCENE_SERVICE_NAME(name) #name,
            KV_SCENE_SERVICES(KV_SCENE_SERVICE_NAME)
#undef KV_SCENE_SERVICE_NAME
        };

        std::array<eServiceHook, size_t(eService::Count)>& Slots()
        {
            static std::array<eServiceHook, size_t(eService::Count)> slots;
            return slots;
        }
    }

    const char* ServiceName(eService service)
    {
        size_t index = size_t(service);
        return index < size_t(eService::Count) ? ServicesDetail::serviceNames[index] : "";
    }

    void SetServiceHook(eService service, eServiceHook hook)
    {
        if (size_t(service) < size_t(eService::Count))
            ServicesDetail::Slots()[size_t(service)] = std::move(hook);
    }

    void ClearServiceHooks()
    {
        for (auto& slot : ServicesDetail::Slots())
            slot = nullptr;
        Queries() = eSceneQueries{};
    }

    void CallService(eService service, const char* argument)
    {
        size_t index = size_t(service);
        if (index >= size_t(eService::Count))
            return;
        const eServiceHook& hook = ServicesDetail::Slots()[index];
        if (hook)
            hook(argument);
    }

    eSceneQueries& Queries()
    {
        static eSceneQueries queries;
        return queries;
    }

    bool Ask(const std::function<bool()>& query) { return query ? query() : false; }
}
