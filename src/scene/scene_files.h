#pragma once
// The top-level blocks of the three scene files: "map" (the terrain and the entities placed by the
// map), "mission" (the mission's entities and scene-wide mission state) and "game" (the state of a
// running game). The reader dispatches every block by its scene keyword; the writers put the
// blocks out in their fixed order, droppable blocks only when something went into them.
//
// Entities are read through the entity block reader of the entity model. Until it is installed,
// each entity block is kept as it was read (definition, id and content) in an eKeptEntity that is
// registered under its (remapped) id like any entity, and written back in place; the relation
// blocks (links, tags, inventories, brains, slicers, sensors) follow their entities' new ids. Blocks
// of subsystems that are not there yet are kept the same way, so a scene read and saved keeps them.
//
// Links and tags that name entities wait in the pending lists until the scene initialisation.
// Everything here runs on the thread that loads or saves the scene.

#include "data/dda/server.h"
#include "geometry/vector.h"
#include "io/resource_name.h"
#include "scene/registered_entity.h"
#include "text/tag.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class eSDLReader;
class eSDLWriter;
struct eSDLToken;

namespace Scene
{
    // Scene keyword ids.
    enum eSceneKeyword : int32_t
    {
        kwEnvironment = 333, kwAzimuth, kwMapOrientation, kwEntity, kwHuman, kwClip, kwClips, kwClipForAll,
        kwHelpers, kwLand, kwCovers, kwPlayers, kwUser, kwLink, kwLinkTrailer, kwInventory, kwSlicer, kwTags,
        kwBullets, kwParticleManager, kwMusic, kwCurrentObjective, kwTimer, kwQuant, kwBrain, kwSensor,
        kwGameProgress, kwDamages, kwSquads, kwCampaignSquads, kwControl, kwSubmission, kwThreads, kwCamera,
        kwFog, kwTo, kwEntityManager, kwMessageHistory, kwStatistics, kwFader, kwObjectiveProgress, kwOcean,
        kwHaze, kwGlobalTexture
    };

    // Tokens of a block kept as read, written back as they came.
    struct eKeptTokens
    {
        struct eToken
        {
            int32_t kind;
            std::string text;
            int64_t intValue;
            float floatValue;
        };
        std::vector<eToken> tokens;

        // Everything up to and including the block's closing "}".
        void ReadRest(eSDLReader& reader);
        // The tokens, without the closing "}".
        void Write(eSDLWriter& writer) const;
        bool operator==(const eKeptTokens& other) const;
    };

    // A root entity id and the place names from the root downward.
    struct LinkTarget
    {
        uint32_t root = kNoEntityId;
        std::vector<eTag> places;
        // The bare id or "{" id names "}"; the id is remapped.
        void Read(eSDLReader& reader);
        void Write(eSDLWriter& writer) const;
    };

    class eKeptEntity : public eRegisteredEntity
    {
    public:
        std::string Describe() const override { return "entity " + definition; }
        void ApplySceneTags(const eTags& sceneTags) override { tags = sceneTags; }
        eTags SceneTags() const override { return tags; }
        int32_t keyword = kwEntity;
        std::string definition;
        eTags tags;
        eKeptTokens content;
        // The land's heightmap, named in its block; stamped into the scene terrain on registration.
        std::string heightmapName;
    };

    // The entity model's reader of "Entity", "Human" and "Land" blocks (after the keyword). A block
    // it does not take it leaves unread with `taken` false; that block is then kept. A block it takes
    // but makes no entity of (a definition that does not exist) it reads to its end and answers null:
    // the block is dropped and the file reads on. The entity model installs it (the scene does not
    // know the entity model).
    using eEntityBlockReader = std::function<eRegisteredEntity*(int32_t keyword, eSDLReader& reader, bool& taken)>;
    void SetEntityBlockReader(eEntityBlockReader reader);
    // The entity model's writer of its own entities' blocks; true when a block was written.
    using eEntityBlockWriter = std::function<bool(eRegisteredEntity* entity, eSDLWriter& writer)>;
    void SetEntityBlockWriter(eEntityBlockWriter writer);

    // Owners above the scene of whole scene-file blocks (the entity manager, the squads ...). The
    // reader hands such a block to `read` right after its keyword (the scene reads the closing "}")
    // with the load phase; the writers open the block where the file's order puts it, droppable, and
    // let `write` fill it with the write phase (1 map, 2 mission, 0 game). A block without an owner
    // is kept as read. Owners install themselves at start-up and in tests; an empty owner removes.
    struct eSceneBlockOwner
    {
        std::function<void(eSDLReader& reader, int phase)> read;
        std::function<void(eSDLWriter& writer, int phase)> write;
    };
    void SetSceneBlockOwner(int32_t keyword, eSceneBlockOwner owner);

    // The scene camera as a game file keeps it. The camera subsystem applies it to its camera; until
    // it exists the state itself is the scene camera.
    class eCameraState : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "Camera state"; }
        void Properties() override;

        GenericVec3 position{};
        float altitude = 0, distance = 0, viewAngle = 0, yawAngle = 0, fov = 0;
    };
    eCameraState& SceneCameraState();
    // Set when a game file brought the camera back.
    bool SceneCameraRestored();

    // Load phase: 1 while the map file is read, 2 the mission file, 0 the game file.
    int LoadPhase();
    void SetLoadPhase(int phase);
    int SceneWriteMode();
    void SetSceneWriteMode(int mode);
    bool LinksEnabled();
    void SetLinksEnabled(bool on);

    // Scene-wide values of the mission file.
    float& SceneAzimuth();
    int32_t& SceneMapOrientation();
    std::string& SceneEnvironment();

    // Reads one scene file (its signature block) with the folder as the current folder.
    void ReadSceneFile(const eResourceName& file, const char* signature, const eResourceName& folder);
    void ReadSceneBlocks(int32_t keyword, eSDLReader& reader);
    eRegisteredEntity* ReadSceneEntity(int32_t keyword, eSDLReader& reader);

    // The blocks of the given entities alone (a carry-over slot), with their links, tags and
    // relations, as the mask selects them; and the reading of such blocks up to the block's end.
    void WriteSceneEntityList(eSDLWriter& writer, const std::vector<eRegisteredEntity*>& entities, int mask);
    void ReadSceneBlockList(eSDLReader& reader);

    void WriteMapBlocks(eSDLWriter& writer);
    void WriteMissionBlocks(eSDLWriter& writer);
    void WriteGameBlocks(eSDLWriter& writer);
    bool WriteMaskSelects(const eRegisteredEntity* entity, int mask);
    // The entities the scene saves, in registration order.
    std::vector<eRegisteredEntity*> SceneFileEntities();

    // Walks a target from its root entity through the named places. With a place wanted the last
    // name is the place: its index goes to `place` and the entity holding it is returned. Null when
    // an entity, a place or an occupant is missing.
    eRegisteredEntity* ResolveLinkTarget(const LinkTarget& target, bool placeWanted, int* place = nullptr);
    void ResolvePendingLinks();
    // The number of tag records applied; with warn, leftovers are reported and dropped.
    int ApplyPendingTags(bool warn);
    // Forgets kept blocks, links, pending lists and the heightmap lands (the scene's teardown).
    void ClearSceneFileState();
    // The heightmap lands the loaded files laid on the terrain.
    size_t SceneLandCount();
    // The scene's services that this bookkeeping answers (registrators, terrain, players,
    // statistics, links and tags, terrain types).
    void InstallSceneFileServices();
}
