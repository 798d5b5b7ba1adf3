#include "gui/page_scripts.h"

#include "io/repository.h"

namespace GUI
{
    namespace
    {
        std::vector<eResourceName>& Loaded()
        {
            static std::vector<eResourceName> loaded;
            return loaded;
        }
    }

    void LoadPageScripts(const eResourceName& folder, const std::string& extension)
    {
        std::vector<eResourceName>& loaded = Loaded();
        loaded.clear();
        for (IO::Repository::eEnumerator found(folder, extension); found.Found(); found.Next())
            loaded.push_back(found.Name());
    }

    void UnloadPageScripts()
    {
        Loaded().clear();
    }

    const std::vector<eResourceName>& LoadedPageScripts()
    {
        return Loaded();
    }
}
