#include "scene/registered_entity.h"

#include "scene/registrator.h"
#include "scene/unit_ref.h"

#include <algorithm>

namespace Scene
{
eRegisteredEntity::~eRegisteredEntity()
{
    std::lock_guard<std::mutex> guard(linkLock);
    for (eUnitRef* ref : links)
        ref->DropLink();
    links.clear();
}

void eRegisteredEntity::Destroy()
{
    RegisterEntity(this, false);
}

void eRegisteredEntity::Link(eUnitRef* ref)
{
    std::lock_guard<std::mutex> guard(linkLock);
    links.push_back(ref);
}

void eRegisteredEntity::Unlink(eUnitRef* ref)
{
    std::lock_guard<std::mutex> guard(linkLock);
    links.erase(std::remove(links.begin(), links.end(), ref), links.end());
}
}
