// Spawning in single player and as master or client, placement, deletion and the checks on entity
// commands received from peers.

#include <cmath>

#include "data/registry.h"
#include "entity/bone.h"
#include "entity/entity.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "entity_test_support.h"
#include "text/randomizer.h"

namespace
{
    using KvEntityTest::eHeld;
    using KvEntityTest::SentCommands;

    class Spawning : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Define("props/crate.def", "{entity {Skeleton {Bone {Name \"body\"}}} {Constrain zero}}");
            Define("props/barrel.def", "{game_entity {Skeleton {Bone {Name \"body\"}}}}");
            Define("fx/dust.def", "{entity {Manager 3}}");
        }
    };

    std::vector<eEffectStart> effects;
    void RecordEffect(const eEffectStart& start) { effects.push_back(start); }


TEST_F(Spawning, SinglePlayerSpawnIsNamedByItsIdAndUsedOnce)
{
    eEntitySpawnInfo request;
    request.SetDefinition("crate").SetPosition2D(10, 20);
    eHeld<eEntity> crate(request.Spawn());
    ASSERT_NE(crate.get(), nullptr);
    EXPECT_EQ(request.Spawn(), nullptr);

    EXPECT_FALSE(crate->IsRaw());
    EXPECT_TRUE(crate->HasFlag(eEntity::SPAWNED));
    EXPECT_EQ(crate->name.ToString(), "spawn-" + std::to_string(crate->id));
    EXPECT_EQ(Entity::FindRegisteredEntity(crate->id), crate.get());
    EXPECT_EQ(crate->placement.o, GenericVec3(10, 20, 0));
    EXPECT_EQ(crate->skeleton->WorldMatrix().o, GenericVec3(10, 20, 0));
    EXPECT_TRUE(SentCommands().empty());

    eHeld<eEntity> local(eEntitySpawnInfo().SetDefinition("crate").SetLocal().Spawn());
    EXPECT_TRUE(local->HasFlag(eEntity::LOCAL));
    EXPECT_TRUE(local->name.IsEmpty());
    EXPECT_GE(local->id, 65536u);   // the local pool
    EXPECT_NE(local->id, crate->id);
}

TEST_F(Spawning, UnknownDefinitionWarnsAndTheRequestMayBeTriedAgain)
{
    eEntitySpawnInfo request;
    request.SetDefinition("ghost");
    EXPECT_EQ(request.Spawn(), nullptr);
    EXPECT_EQ(KvEntityTest::CountLines("can't spawn entity ghost"), 1);
    EXPECT_EQ(request.spawnFlags & eEntitySpawnInfo::SPAWNED, 0u);
    Define("props/ghost.def", "{entity}");
    eHeld<eEntity> ghost(request.Spawn());
    EXPECT_NE(ghost.get(), nullptr);
}

TEST_F(Spawning, PlacementFromPositionDirectionBoneAndMode)
{
    // Height given: kept even with mode "zero".
    eHeld<eEntity> high(eEntitySpawnInfo().SetDefinition("crate").SetPosition({1, 2, 30}).Spawn());
    EXPECT_EQ(high->placement.o.z, 30.0f);
    EXPECT_TRUE(high->HasFlag(eEntity::HEIGHT_GIVEN));

    // A direction (-1, 0, 0) turns about the up axis by half a turn.
    eHeld<eEntity> back(eEntitySpawnInfo().SetDefinition("crate").SetDirection({-1, 0, 0}).Spawn());
    EXPECT_NEAR(back->placement.x.x, -1.0f, 1e-6f);
    EXPECT_NEAR(back->placement.z.z, 1.0f, 1e-6f);
    EXPECT_TRUE(back->HasFlag(eEntity::ORIENTATION_GIVEN));

    // On a bone without parameter: its world position, facing (1, 0, 0), placement flags 7.
    eHeld<eBone> bone(eReferenced::New<eBone>());
    bone->SetTransform(Matrix4x3::FromRotation(RotationAroundZ(1.0f), GenericVec3(5, 6, 7)));
    eHeld<eEntity> held(eEntitySpawnInfo().SetDefinition("crate").AttachToBone(bone.get(), 0).Spawn());
    EXPECT_EQ(held->placement.o, GenericVec3(5, 6, 7));
    EXPECT_NEAR(held->placement.x.x, 1.0f, 1e-6f);
    EXPECT_TRUE(held->HasFlag(eEntity::POSITION_SET | eEntity::HEIGHT_GIVEN | eEntity::ORIENTATION_GIVEN));

    // Scale: the fixed scale wins over the random one.
    eHeld<eEntity> scaled(eEntitySpawnInfo().SetDefinition("crate").SetRandomScale(2, 3).SetFixedScale(100).Spawn());
    EXPECT_NEAR(scaled->Scale(), 10.0f, 1e-5f);
    scaled->SetScale(0.0f);
    EXPECT_NEAR(scaled->Scale(), 0.1f, 1e-6f);
}

TEST_F(Spawning, LocalSourceMakesTheSpawnLocalAndEffectsSpawnNothing)
{
    eHeld<eEntity> source(eEntitySpawnInfo().SetDefinition("crate").SetLocal().Spawn());
    eHeld<eEntity> child(eEntitySpawnInfo().SetDefinition("crate").SetSource(source.get(), true).Spawn());
    EXPECT_TRUE(child->HasFlag(eEntity::LOCAL));

    effects.clear();
    SetEffectStarter(&RecordEffect);
    EXPECT_EQ(eEntitySpawnInfo().SetDefinition("dust").SetPosition({3, 4, 5}).Spawn(), nullptr);
    SetEffectStarter(nullptr);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].effect, "dust");
    EXPECT_EQ(effects[0].placement[9], 3.0f);
    EXPECT_EQ(effects[0].placement[11], 5.0f);
}

TEST_F(Spawning, MasterNamesBySpawnStackAndSendsOneAssignment)
{
    Entity::NetworkRole().serverProcessMaster = true;
    PushSpawnName("tank");
    PushSpawnName("crew");
    eHeld<eEntity> crate(eEntitySpawnInfo().SetDefinition("crate").Spawn());
    PopSpawnName();
    PopSpawnName();
    EXPECT_EQ(crate->name.ToString(), "tank.crew.");
    ASSERT_EQ(SentCommands().size(), 1u);
    const Entity::eCommand& sent = SentCommands()[0];
    EXPECT_EQ(sent.id, Entity::kAssignIdCommand);
    std::vector<uint8_t> expected;
    Entity::PutString(expected, "tank.crew.");
    Entity::PutU32(expected, crate->id);
    Entity::PutU16(expected, 0);
    EXPECT_EQ(sent.payload, expected);

    // Deleting a synchronised entity twice sends one command.
    eEntity::Delete(crate.get(), 1);
    eEntity::Delete(crate.get(), 1);
    ASSERT_EQ(SentCommands().size(), 2u);
    EXPECT_EQ(SentCommands()[1].id, Entity::kDeleteCommand);
    EXPECT_TRUE(crate->HasFlag(eEntity::DELETED | eEntity::DELETE_MODE1));
}

TEST_F(Spawning, ClientTakesTheMastersIdentifierEitherWayRound)
{
    Entity::NetworkRole().serverProcessClient = true;
    PushSpawnName("a");
    eHeld<eEntity> early(eEntitySpawnInfo().SetDefinition("crate").Spawn());
    EXPECT_GE(early->id, Entity::kSyncedIdLimit);   // a client pool id until the master answers
    Entity::eCommand assign{Entity::kAssignIdCommand, {}};
    Entity::PutString(assign.payload, "a.");
    Entity::PutU32(assign.payload, 41);
    Entity::PutU16(assign.payload, 0);
    EXPECT_TRUE(Entity::ExecuteReceivedCommand(assign, true));
    EXPECT_EQ(early->id, 41u);
    EXPECT_EQ(Entity::FindRegisteredEntity(41), early.get());

    Entity::eCommand later{Entity::kAssignIdCommand, {}};
    Entity::PutString(later.payload, "a.");
    Entity::PutU32(later.payload, 42);
    Entity::PutU16(later.payload, 0);
    EXPECT_TRUE(Entity::ExecuteReceivedCommand(later, true));
    eHeld<eEntity> late(eEntitySpawnInfo().SetDefinition("crate").Spawn());
    PopSpawnName();
    EXPECT_EQ(late->id, 42u);
    EXPECT_EQ(Entity::PendingAssignmentCount(), 0u);
}

TEST_F(Spawning, ClientSpawnThatGoesBeforeTheMastersAnswerIsForgotten)
{
    Entity::NetworkRole().serverProcessClient = true;
    PushSpawnName("a");
    {
        eHeld<eEntity> gone(eEntitySpawnInfo().SetDefinition("crate").Spawn());
        EXPECT_EQ(Entity::PendingAssignmentCount(), 1u);
    }
    EXPECT_EQ(Entity::PendingAssignmentCount(), 0u);
    // The answer then waits for the next spawn of that name.
    Entity::eCommand assign{Entity::kAssignIdCommand, {}};
    Entity::PutString(assign.payload, "a.");
    Entity::PutU32(assign.payload, 43);
    Entity::PutU16(assign.payload, 0);
    EXPECT_TRUE(Entity::ExecuteReceivedCommand(assign, true));
    eHeld<eEntity> next(eEntitySpawnInfo().SetDefinition("crate").Spawn());
    PopSpawnName();
    EXPECT_EQ(next->id, 43u);
    EXPECT_EQ(Entity::PendingAssignmentCount(), 0u);
}

TEST_F(Spawning, CommandsFromPeersAreCheckedBeforeUse)
{
    eHeld<eEntity> crate(eEntitySpawnInfo().SetDefinition("crate").Spawn());
    const uint32_t id = crate->id;
    auto with = [](uint16_t command, std::vector<uint8_t> bytes) { return Entity::eCommand{command, std::move(bytes)}; };
    auto idBytes = [](uint32_t v) {
        std::vector<uint8_t> out;
        Entity::PutU32(out, v);
        return out;
    };
    auto plus = [](std::vector<uint8_t> a, std::initializer_list<uint8_t> b) {
        a.insert(a.end(), b);
        return a;
    };
    struct eCase
    {
        const char* what;
        Entity::eCommand command;
        bool fromMaster;
    };
    const eCase refused[] = {
        {"not the master", with(Entity::kInactiveCommand, plus(idBytes(id), {1})), false},
        {"short payload", with(Entity::kInactiveCommand, idBytes(id)), true},
        {"trailing bytes", with(Entity::kInactiveCommand, plus(idBytes(id), {1, 0})), true},
        {"flag out of range", with(Entity::kInactiveCommand, plus(idBytes(id), {7})), true},
        {"no such entity", with(Entity::kInactiveCommand, plus(idBytes(30999), {1})), true},
        {"id out of range", with(Entity::kDeleteCommand, plus(idBytes(0xFFFFFFFF), {0, 0, 0, 0})), true},
        {"short delete", with(Entity::kDeleteCommand, plus(idBytes(id), {0, 0})), true},
        {"unknown command", with(99, idBytes(id)), true},
        {"assignment of a huge name", with(Entity::kAssignIdCommand, {0xff, 0xff, 0xff, 0x7f, 'a'}), true},
        {"actor number out of range",
         with(Entity::kAssignIdCommand, plus(plus({1, 0, 0, 0, 'x'}, {5, 0, 0, 0}), {0xff, 0xff})), true},
    };
    for (const eCase& c : refused)
    {
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(c.command, c.fromMaster)) << c.what;
        EXPECT_FALSE(crate->HasFlag(eEntity::INACTIVE | eEntity::DELETED)) << c.what;
    }

    EXPECT_TRUE(Entity::ExecuteReceivedCommand(with(Entity::kInactiveCommand, plus(idBytes(id), {1})), true));
    EXPECT_TRUE(crate->HasFlag(eEntity::INACTIVE));
    EXPECT_FALSE(crate->HasFlag(eEntity::SHOWN));
    EXPECT_TRUE(Entity::ExecuteReceivedCommand(with(Entity::kDeleteCommand, plus(idBytes(id), {2, 0, 0, 0})), true));
    EXPECT_TRUE(crate->HasFlag(eEntity::DELETED));
}

TEST_F(Spawning, SpawnDrawsOnlyFromTheGeneratorThatFitsTheEntity)
{
    XRnd::eRandomizer& synced = XRnd::SyncedGlobalRandomizer();
    XRnd::eRandomizer& local = XRnd::EntityLocalRandomizer();
    ASSERT_NE(LoadRawEntity("crate"), nullptr);
    const uint32_t syncedDraws = synced.Count();
    const uint32_t localDraws = local.Count();
    eHeld<eEntity> a(eEntitySpawnInfo().SetDefinition("crate").SetLocal().SetDirection({0, 1, 0}).SetRandomOrientation().Spawn());
    EXPECT_EQ(synced.Count(), syncedDraws);
    // Three for the orientation, one for the sway phase of the copy's skeleton.
    EXPECT_EQ(local.Count(), localDraws + 4);
}

TEST_F(Spawning, GameEntitiesSpawnAsGameEntities)
{
    eHeld<eEntity> barrel(eEntitySpawnInfo().SetDefinition("barrel").SetPosition2D(4, 4).Spawn());
    ASSERT_TRUE(barrel->classBits & eEntity::CLASS_GAME_ENTITY);
    EXPECT_EQ(DescribeEntity(barrel.get()), "barrel{" + std::to_string(barrel->id) + " gameentity}");
}

TEST_F(Spawning, DefinitionsByPathAndTheEditorHumanModel)
{
    eHeld<eEntity> byPath(eEntitySpawnInfo().SetDefinition("/entity/props/crate").Spawn());
    ASSERT_NE(byPath.get(), nullptr);
    EXPECT_EQ(byPath->resourceId.Path(), "crate");

    eRegistryKey::FromText("editor/human_model").SetValue("/entity/props/barrel");
    eEntitySpawnInfo request;
    request.UseEditorHumanModel(eTag("sniper"));
    EXPECT_TRUE(request.spawnFlags & eEntitySpawnInfo::EDITOR_HUMAN);
    EXPECT_EQ(request.humanModel, eTag("sniper"));
    eHeld<eEntity> model(request.Spawn());
    eRegistryKey::FromText("editor/human_model").SetValue("");
    ASSERT_NE(model.get(), nullptr);
    EXPECT_EQ(model->resourceId.Path(), "barrel");
}
}
