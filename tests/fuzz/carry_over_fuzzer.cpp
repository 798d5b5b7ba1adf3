// Carry-over files on hostile bytes, as a user folder synchronised from the cloud or copied from
// another machine brings them: the user's name and the mission locations named by the input, the
// file of the mission before the current one put where the carry-over storage looks for it, then a
// slot loaded from it as the mission command "load_units" does. The scene object is left out (made
// per input it would cost a quarter of a second), so the slot bodies are read as the slot load
// reads them, through the scene's block list with the entity model installed, then released. A
// broken file is refused with a warning; a fatal report, a crash, undefined arithmetic, a hang,
// unbounded memory or a file name that leaves the user's carry-over folder is a finding.
//
// Input: cut at NUL bytes into the user's name, the previous mission's name, the current mission's
// name, the slot to load and the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/sdl_reader.h"
#include "entity/entity_raw.h"
#include "entity/entity_scene.h"
#include "fuzz_support.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "scene/carry_over.h"
#include "scene/scene_files.h"
#include "scene/terrain_type.h"
#include "text/tag.h"

namespace
{
    const char* const kDefinitionFile = "/entity/props/crate.def";
    const char* const kDefinition =
        "{entity {Skeleton {Bone {Name \"body\"} {View \"crate\" {Box -1 -1 0 1 1 2}}}} {Constrain ground}}";

    std::string user;
    Scene::eMissionLocation root, campaign, previous, current;

    void CheckName(const eResourceName& name)
    {
        if (name.empty())
            return;
        const std::string& path = name.Path();
        // Names are normalised (lower case) on their way into a resource name.
        const std::string folder = eResourceName::Normalized("@/profiles/" + user + "/carryover/").Path();
        KV_FUZZ_CHECK(path.compare(0, folder.size(), folder) == 0);
        KV_FUZZ_CHECK(path.find("/../") == std::string::npos && path.find("/./") == std::string::npos);
        KV_FUZZ_CHECK(path.size() < 3 || path.compare(path.size() - 3, 3, "/..") != 0);
    }

    void SetUp()
    {
        KvFuzz::PutFile(kDefinitionFile, kDefinition);
        AddDefinition(eResourceName(kDefinitionFile));
        Scene::InstallSceneFileServices();
        Entity::InstallSceneServices();
        Scene::LoadBuiltInTerrainTypes();
        Scene::eCarryOverHooks& hooks = Scene::CarryOverHooks();
        hooks.currentLocation = [] { return &current; };
        hooks.currentUser = [] { return user; };
        root.name = eTag("root");
        campaign.parent = &root;
        root.children = {&campaign};
        previous.parent = current.parent = &campaign;
        campaign.children = {&previous, &current};
        campaign.name = eTag("campaign");
    }

    void ReadSlots(const eResourceName& file, const eTag& slotName)
    {
        eSDLReader reader;
        reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenResource(file);
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                if (eTag(reader.ReadString()) != slotName)
                {
                    reader.SkipBlock(false);
                    continue;
                }
                Scene::ReadSceneBlockList(reader);
                reader.ReadBlockEnd();
            }
            reader.Close();
            Scene::ResolvePendingLinks();
            (void)Scene::ApplyPendingTags(true);
        }
        catch (const eSDLError& error)
        {
            (void)error.what();
        }
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        KvFuzz::PutFile(kDefinitionFile, kDefinition);
        auto parts = KvFuzz::SplitParts(data, size, 5);
        parts.resize(5);
        user = std::string(parts[0]);
        previous.name = eTag(std::string(parts[1]));
        current.name = eTag(std::string(parts[2]));
        const eTag slotName{std::string(parts[3])};

        const eResourceName file = Scene::CarryOverFileName(previous);
        CheckName(file);
        CheckName(Scene::CarryOverFileName(current));
        const bool put = !file.empty() && !IO::Repository::MakeKey(file).empty();
        if (put)
            KvFuzz::PutFile(file.Path(), parts[4]);
        Scene::LoadUnits(slotName);
        if (put)
            ReadSlots(file, slotName);
        Scene::CarryOverStorage().ClearSlots();
        Scene::ClearSceneFileState();
        ReleaseLoadedSceneEntities();
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.setUp = &SetUp, .run = &FuzzInput};
