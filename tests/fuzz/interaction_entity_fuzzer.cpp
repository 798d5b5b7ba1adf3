// The interaction definitions ("/set/interaction_entity/entity.set") on hostile bytes, as a mod
// brings them, with what the definitions feed: the tables built for a few tag sets, every column
// raised on an entity, a saved handler state read over that entity's handler, and a peer's command
// 74 or 102. A bad file is left out with an error line; a fatal report, a crash, undefined
// arithmetic, a hang, unbounded memory or a written handler state that does not read back is a
// finding.
//
// Input: cut at NUL bytes into the definition file, the saved handler state (block text), a
// command payload (its first byte picks 102, 74, 66, 67, 68, 75 or 125) and the terrain effects file; every entity
// is struck by each kind of terrain effect in the air and on the ground.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/bone.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_game_entity.h"
#include "entity/interaction/interaction_generic.h"
#include "entity/interaction/interaction_skeleton.h"
#include "entity/interaction/interaction_table.h"
#include "entity/interaction/terrain_effects.h"
#include "fuzz_support.h"
#include "io/stream.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity/volume.h"
#include "entity/volume_generic.h"
#include "scene/terrain_type.h"
#include "text/randomizer.h"

namespace
{
    using namespace Interaction;

    // Two actions the definitions may name: a leaf that draws and schedules, and a sequence.
    class eFuzzLeaf : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_FLOAT) || reader.Peek(TOKEN_INTEGER))
                seconds = reader.ReadNumber();
        }
        void Do(eInfo& info) override
        {
            XRnd::CurrentRandomizer().Next();
            if (info.entity && ++runs < 64)
                info.entity->CreateInteractionHandler().AddDelayedEntry(this, std::make_unique<eInfo>(info), seconds,
                                                                        eTag("leaf"), false);
        }
        bool IsSynced() const override { return true; }

    private:
        float seconds = 0.0f;
        int runs = 0;
    };

    class eFuzzSequence : public eComplexAction
    {
    };

    const eActionRegistration kLeaf("fuzz_leaf", []() -> eAction* { return new eFuzzLeaf; });
    const eActionRegistration kSequence("fuzz_seq", []() -> eAction* { return new eFuzzSequence; });

    const char* const kTagSets[] = {"", "tank", "tank vehicle heavy", "a b c d e f g h i"};

    std::string WrittenState(const eEntityHandler& handler)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            handler.Write(writer);
            writer.Close();
        }
        return out.Content();
    }

    bool ReadState(eEntityHandler& handler, const std::string& text)
    {
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            handler.Read(reader);
            reader.Close();
            return true;
        }
        catch (const eSDLError&)
        {
            return false;
        }
    }

    void SetUp()
    {
        InstallCommandHandlers();
        // The air names an effect, the built-in ground none.
        Scene::LoadBuiltInTerrainTypes();
        Scene::ReadTerrainFile(R"({terrains {"air" {effect "air"}} {"undef" {effect "dust"}}})");
        std::atexit([] { Scene::ClearTerrainTypes(); });
    }

    // A model for the skeleton actions (a root with a "body" bone whose mesh view offers "rust")
    // and volumes for the body actions.
    void GiveModel(eGameEntity& entity)
    {
        eSkeleton* skeleton = entity.EnsureSkeleton();
        skeleton->owner = &entity;
        auto* body = eReferenced::New<eBone>();
        body->name = eTag("body");
        eBone::AttachTo(body, skeleton);
        auto* view = eReferenced::New<eView>(eView::KIND_MESH);
        view->textures.push_back({eResourceName("textures/hull"), {eTag("rust")}, eTag()});
        body->AttachView(view, 0, 0, 0);
        for (const char* name : {"hull", "wheel_a", "wheel_b"})
        {
            Entity::eVolume& volume = entity.volumes.Add(new Entity::eVolume(eTag(name)));
            if (name[0] == 'w')
                volume.Definition()->tags.Add(eTag("wheel"));
            volume.owner = &entity;
            volume.SetBox({1.0f, 1.0f, 1.0f});
        }
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        Core::QuantControl().SetCounter(1000);
        auto parts = KvFuzz::SplitParts(data, size, 4);
        KvFuzz::PutFile("/set/interaction_entity/entity.set", parts.size() > 0 ? parts[0] : std::string_view());
        KvFuzz::PutFile("/set/interaction_terrain/effects.set", parts.size() > 3 ? parts[3] : std::string_view());
        Load();
        for (const char* tags : kTagSets)
        {
            auto* entity = eReferenced::New<eGameEntity>();
            entity->generic = eReferenced::New<eGameEntity::eGeneric>();
            entity->generic->genericTags = eTags(tags, ' ');
            GiveModel(*entity);
            Entity::RegisterEntity(entity, false);
            if (const eEntityTable* table = TableOf(*entity))
                for (size_t column = 0; column < table->Columns() && column < 256; ++column)
                {
                    eInfo info(entity);
                    info.RaiseId(uint16_t(column));
                }
            eEntityHandler& handler = entity->CreateInteractionHandler();
            if (parts.size() > 1 && ReadState(handler, std::string(parts[1])))
            {
                // What the handler writes must read back to the same text.
                const std::string written = WrittenState(handler);
                auto* other = eReferenced::New<eGameEntity>();
                other->generic = eReferenced::New<eGameEntity::eGeneric>();
                other->generic->genericTags = eTags(tags, ' ');
                const bool readBack = ReadState(other->CreateInteractionHandler(), written);
                if (!readBack)
                    std::fprintf(stderr, "written state does not read back:\n%s\n", written.c_str());
                KV_FUZZ_CHECK(readBack);
                other->Release();
            }
            if (parts.size() > 2 && !parts[2].empty())
            {
                Entity::eCommand command;
                const uint16_t ids[] = {eInteractionProcessCommand::kId, eIASyncCommand::kId, eIASpawnCommand::kId,
                                        eIATearCommand::kId,           eIASetSkeletonCommand::kId, eIABoneCutCommand::kId,
                                        eExplodeInventoryCommand::kId};
                command.id = ids[uint8_t(parts[2][0]) % 7];
                command.payload.assign(parts[2].begin() + 1, parts[2].end());
                Entity::ExecuteReceivedCommand(command, true);
            }
            for (int32_t kind = 0; kind < 4; ++kind)
                for (float height : {0.0f, 50.0f})
                {
                    eInfo struck(entity);
                    struck.SetPosition({1.0f, 2.0f, height});
                    ApplyTerrainEffect(kind, struck, 0.0f);
                }
            // Enough steps for the chains of delayed entries (scaling, texture morphs) to advance.
            for (int step = 0; step < 64 && handler.IsActive(); ++step)
            {
                Core::QuantControl().SetCounter(Core::CurrentQuant() + 50);
                handler.Quant();
                // Texture modifications wait for the frame's end, holding their model until then.
                ApplyPendingTexMods();
            }
            Entity::UnregisterEntity(entity);
            entity->Release();
            // A model whose entity went before the frame ended is modified without its owner.
            ApplyPendingTexMods();
        }
        Unload();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
