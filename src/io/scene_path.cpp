#include "io/scene_path.h"

#include "io/repository.h"

namespace ScenePathDetail
{
    const eResourceName& MapRoot()
    {
        static const eResourceName root = eResourceName::Normalized("/map/");
        return root;
    }

    const eResourceName& MissionExtension()
    {
        static const eResourceName extension = eResourceName::Normalized(".mi");
        return extension;
    }
}

std::string ScenePath::ToString() const
{
    if (!folder.empty() && !mission.empty())
        return folder.Path() + ":" + mission.Path();
    return folder.Path();
}

void ScenePath::Parse(const std::string& text)
{
    size_t colon = text.find(':');
    if (colon != std::string::npos)
    {
        folder = eResourceName::Normalized(text.substr(0, colon));
        mission = eResourceName::Normalized(text.substr(colon + 1));
    }
    else
    {
        eResourceName p = eResourceName::Normalized(text);
        if (p.Part(eResourceName::Extension) == ScenePathDetail::MissionExtension())
        {
            mission = p.Part(eResourceName::Title);
            std::string f = p.Part(eResourceName::Folder).Path();
            if (!f.empty() && f.back() == '/')
                f.pop_back();
            folder = eResourceName(f);
        }
        else
        {
            std::string f = p.Path();
            if (!f.empty() && f.back() == '/')
                f.pop_back();
            folder = eResourceName(f);
            mission = eResourceName();
        }
    }
    root = MapFolder().Part(eResourceName::Folder);
}

eResourceName ScenePath::MapFolder() const
{
    if (!folder.empty() && folder.Path().front() == '/')
        return eResourceName(folder.Path() + "/map");
    return eResourceName(ScenePathDetail::MapRoot().Path() + folder.Path() + "/map");
}

eResourceName ScenePath::FolderFile(const eResourceName& name) const
{
    if (name.empty())
        return eResourceName();
    return eResourceName(MapFolder().Part(eResourceName::Folder).Path() + name.Path());
}

eResourceName ScenePath::MissionFile() const
{
    return eResourceName(MapFolder().Part(eResourceName::Folder).Path() + mission.Path() +
                         ScenePathDetail::MissionExtension().Path());
}

eResourceName ScenePath::DiskFolder() const
{
    return IO::Repository::DiskPath(MapFolder()).Part(eResourceName::Folder);
}

void ScenePath::Clear()
{
    folder = eResourceName();
    mission = eResourceName();
}
