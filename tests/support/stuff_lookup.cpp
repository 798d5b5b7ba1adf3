#include "support/stuff_lookup.h"

#include "scene/unit_ref.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace KvTest
{
    namespace
    {
        std::mutex lock;
        std::map<std::string, std::unique_ptr<Scene::eStuff>> items;

        const Scene::eStuff* Find(const eTags& tags)
        {
            std::lock_guard guard(lock);
            auto found = items.find(tags.ToString(' '));
            return found == items.end() ? nullptr : found->second.get();
        }

        const Scene::eStuff* Get(const eTags& tags)
        {
            std::lock_guard guard(lock);
            auto& item = items[tags.ToString(' ')];
            if (!item)
            {
                item = std::make_unique<Scene::eStuff>();
                item->tags = tags;
            }
            return item.get();
        }
    }

    void InstallTestStuffLookup() { Scene::SetStuffLookup({&Find, &Get}); }
}
