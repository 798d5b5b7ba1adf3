// Scene files on hostile text, as downloaded maps and saved games bring them: a "map", a mission
// (".mi") and a game file (".scn") served from memory and read as a scene load reads them, with
// the entity model installed (entity blocks become entities of two small definitions, the land
// names a heightmap of the input), links and tags resolved, then written out again as the three
// files a save holds, and forgotten. The scene object itself (its threads, logs and services) is
// left out: made and destroyed per input it would cost a quarter of a second. A malformed file is
// refused with the one typed data error; a fatal report, a crash, undefined arithmetic, a hang or
// unbounded memory is a finding.
//
// Input: cut at NUL bytes into "/fuzz/map", "/fuzz/m.mi", "/fuzz/game.scn" and the heightmap
// "/fuzz/ground.hmp".

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_raw.h"
#include "entity/entity_scene.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "scene/heightmap.h"
#include "scene/scene_files.h"
#include "scene/terrain_type.h"

namespace
{
    const char* const kDefinitionFiles[] = {"/entity/props/crate.def", "/entity/service/land/land"};
    const char* const kDefinitions[] = {
        "{entity {Skeleton {Bone {Name \"body\"} {View \"crate\" {Box -1 -1 0 1 1 2}}}} {Constrain ground}}",
        "{land\n}"};
    const char* const kSceneFiles[] = {"/fuzz/map", "/fuzz/m.mi", "/fuzz/game.scn", "/fuzz/ground.hmp"};

    // The game's own sets that every scene reads when it is made and initialised.
    const char* const kGameFiles[] = {"/set/interaction_terrain/terrains.set", "/set/interaction_terrain/textures.set",
                                      "/set/level_of_detail.set", "/set/level_of_detail_manual.set",
                                      "/set/level_of_detail_zoom.set", "/set/level_of_detail_scenario.set"};
    const char* const kGameSets[] = {
        ("{terrains {\"ground\" {effect \"dust\"} {physics \"soil\"} {pp \"ground road\"}}"
         " {\"water\" {effect \"splash\"} {physics \"water\"} {pp \"water\"}}}"),
        "{textures {\"water*\" \"water\" \"water\"} {\"*\" \"ground\" \"ground\"}}",
        "{levelofdetail {\"small\" {distance 400 {nospecular}} {distance 1600 {off}}}}",
        "{levelofdetail}", "{levelofdetail}", "{levelofdetail}"};

    // Files put by an input are removed after it; these stay the same for every input.
    void PutDefinitions()
    {
        for (size_t i = 0; i < std::size(kDefinitionFiles); ++i)
            KvFuzz::PutFile(kDefinitionFiles[i], kDefinitions[i]);
        for (size_t i = 0; i < std::size(kGameFiles); ++i)
            KvFuzz::PutFile(kGameFiles[i], kGameSets[i], KvFuzz::eOrigin::Game);
    }

    void SetUp()
    {
        PutDefinitions();
        for (const char* file : kDefinitionFiles)
            AddDefinition(eResourceName(file));
        Scene::InstallSceneFileServices();
        Entity::InstallSceneServices();
        Scene::LoadBuiltInTerrainTypes();
        Scene::eHeightmap::SetGameMode(false);
    }

    std::string Written(void (*write)(eSDLWriter&))
    {
        IO::eMemoryStream out;
        eSDLWriter writer(out);
        write(writer);
        writer.Close();
        return out.Content();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        PutDefinitions();
        auto parts = KvFuzz::SplitParts(data, size, std::size(kSceneFiles));
        for (size_t i = 0; i < parts.size(); ++i)
            KvFuzz::PutFile(kSceneFiles[i], parts[i]);
        // The files in the order and load phases of a scene load; a refused file ends the load.
        static const struct
        {
            const char* signature;
            int phase;
        } kPhases[] = {{"map", 1}, {"mission", 2}, {"game", 0}};
        bool loaded = true;
        for (size_t i = 0; i < std::size(kPhases) && i < parts.size() && loaded; ++i)
        {
            Scene::SetLoadPhase(kPhases[i].phase);
            try
            {
                Scene::ReadSceneFile(eResourceName(kSceneFiles[i]), kPhases[i].signature, eResourceName("/fuzz/"));
            }
            catch (const eSDLError& error)
            {
                (void)error.what();
                loaded = false;
            }
        }
        if (loaded)
        {
            Scene::ResolvePendingLinks();
            (void)Scene::ApplyPendingTags(true);
            (void)Written(&Scene::WriteMapBlocks);
            (void)Written(&Scene::WriteMissionBlocks);
            (void)Written(&Scene::WriteGameBlocks);
        }
        Scene::ClearSceneFileState();
        ReleaseLoadedSceneEntities();
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.setUp = &SetUp, .run = &FuzzInput};
