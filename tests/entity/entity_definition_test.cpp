// Definitions, the raw-entity cache, the entity block and writing against the prototype.

#include <cmath>
#include <thread>
#include <vector>

#include "base/syncer.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "entity/entity_raw.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "entity_test_support.h"
#include "io/repository.h"
#include "io/stream.h"

namespace
{
    using KvEntityTest::eHeld;

    class EntityDefinitions : public KvEntityTest::eEntityFixture
    {
    };

    // An entity type that counts its living objects, to see prototypes released.
    class eCountedEntity : public eEntity
    {
    public:
        eCountedEntity() { ++living; }
        ~eCountedEntity() override { --living; }
        static inline int living = 0;
    };
    const Entity::eTypeRegistration countedType("counted_entity", [] { return static_cast<eEntity*>(eReferenced::New<eCountedEntity>()); });

    const char* const kCrate = "{entity {Skeleton {Bone {Name \"body\"} {View \"crate\" {Box -1 -1 0 1 1 2}}}}}";

    std::string WrittenAgainst(eEntity& entity, const eEntity* prototype, uint32_t saveFlags)
    {
        IO::eMemoryStream out;
        {
            SceneSaveFlags() = saveFlags;
            eSDLWriter writer(out);
            entity.Write(writer, prototype);
            writer.Close();
            SceneSaveFlags() = 0;
        }
        return out.Content();
    }

TEST_F(EntityDefinitions, FirstDefinitionOfANameWinsAndTheOtherIsReportedOnce)
{
    data.Resource("entity/a/crate.def", kCrate);
    data.Resource("entity/b/crate.def", "{entity}");
    data.Resource("entity/b/fence.def", "{entity}");
    data.Resource("entity/b/notes.txt", "not a definition");
    IndexDefinitions();

    EXPECT_EQ(DefinitionCount(), 2u);
    ASSERT_NE(FindDefinitionPath("crate"), nullptr);
    EXPECT_EQ(FindDefinitionPath("crate")->Path(), "/entity/a/crate.def");
    EXPECT_EQ(KvEntityTest::CountLines("Entity redefinition: crate"), 1);
    EXPECT_EQ(FindDefinitionPath("notes"), nullptr);
}

TEST_F(EntityDefinitions, CacheKeepsOnePrototypePerNameUntilReleased)
{
    Define("props/crate.def", kCrate);

    eEntity* first = LoadRawEntity("crate");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadRawEntity("crate"), first);
    EXPECT_TRUE(first->HasFlag(eEntity::RAW));
    EXPECT_EQ(first->resourceId.Path(), "crate");
    ASSERT_NE(first->skeleton, nullptr);
    EXPECT_NE(first->skeleton->FindBone(eTag("body")), nullptr);

    EXPECT_EQ(LoadRawEntity(""), nullptr);
    EXPECT_EQ(LoadRawEntity("nothing"), nullptr);
    EXPECT_EQ(LoadRawEntity("Crate"), nullptr);   // names are lower case, looked up exactly

    ReleaseRawEntities(false);
    EXPECT_NE(FindDefinitionPath("crate"), nullptr);
    eEntity* again = LoadRawEntity("crate");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(LoadRawEntity("crate"), again);
    UnloadRawEntity("crate");
    EXPECT_NE(FindDefinitionPath("crate"), nullptr);
}

TEST_F(EntityDefinitions, TypeNamesIgnoreCaseAndASecondIdentifierNamesTheType)
{
    struct eCase
    {
        const char* text;
        uint8_t classBits;
        const char* classWord;
    };
    const eCase cases[] = {
        {"{entity}", 0, "entity"},
        {"{ENTITY}", 0, "entity"},
        {"{Game_Entity}", eEntity::CLASS_GAME_ENTITY, "gameentity"},
        {"{entity game_entity}", eEntity::CLASS_GAME_ENTITY, "gameentity"},
    };
    for (const eCase& c : cases)
    {
        eHeld<eEntity> entity(FromText(c.text));
        EXPECT_EQ(entity->classBits, c.classBits) << c.text;
        EXPECT_STREQ(entity->ClassWord(), c.classWord) << c.text;
    }
    EXPECT_NE(KvDataTest::FatalMessage([] { eHeld<eEntity> e(FromText("{tank}")); }).find("unknown entity type"),
              std::string::npos);
}

TEST_F(EntityDefinitions, NewEntityFlagsAndDescriptions)
{
    eHeld<eEntity> plain(eReferenced::New<eEntity>());
    EXPECT_EQ(plain->flags, 0x20444u);
    EXPECT_EQ(plain->Constrain(), uint32_t(eEntity::CONSTRAIN_GROUND));
    EXPECT_EQ(plain->id, 0xFFFFFFFFu);
    plain->resourceId = eResourceName("crate");
    EXPECT_EQ(DescribeEntity(plain.get()), "crate(-1 raw)");

    plain->flags &= ~eEntity::RAW;
    plain->flags |= eEntity::LOCAL;
    plain->SetId(12);
    EXPECT_EQ(DescribeEntity(plain.get()), "crate(12 entity local)");
    plain->flags |= eEntity::INACTIVE | eEntity::JUNK;
    EXPECT_EQ(DescribeEntity(plain.get()), "crate(12 entity local inactive junk)");

    eHeld<eGameEntity> game(eReferenced::New<eGameEntity>());
    game->resourceId = eResourceName("barrel");
    game->flags &= ~eEntity::RAW;
    game->SetId(7);
    EXPECT_EQ(DescribeEntity(game.get()), "barrel{7 gameentity}");
    EXPECT_EQ(game->state, 0x80002u);

    game->classBits |= eEntity::CLASS_ACTOR | eEntity::CLASS_HUMAN;
    game->name = "ivan";
    game->SetId(40);
    game->actorId = 5;
    EXPECT_EQ(DescribeEntity(game.get()), "barrel[5:ivan gameentity]");
    EXPECT_EQ(DescribeEntity(nullptr), "null");
    EXPECT_EQ(EntityNameOrNull(nullptr), "NULL!");
}

TEST_F(EntityDefinitions, DataErrorsStopWithTheirMessages)
{
    struct eCase
    {
        const char* text;
        const char* message;
    };
    const eCase cases[] = {
        {"{entity {Bone \"body\" {Visibility 0}}}", "Bone modifiers must be placed after skeleton load"},
        {"{entity {Constrain 3}}", "unknown constrain mode"},
        {"{entity {Constrain Position}}", "unknown constrain mode"},
        {"{entity {Fogable sometimes}}", "Unknown fogable mode"},
        {"{entity {xform zl 10 Turn 5}}", "unexpected token"},
        {"{entity {Skeleton {ViewVolume {Center 0 0 0} {TexMods}}}}", "unexpected token"},
        {"{entity {Skeleton {Bone {LODView {Name \"x\"}}}}}", "unexpected token"},
        {"{entity {Skeleton {Bone {Parameters \"=1\"}}}}", "Invalid bone params"},
    };
    for (const eCase& c : cases)
    {
        std::string message = KvDataTest::FatalMessage([&] { eHeld<eEntity> e(FromText(c.text)); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " -> " << message;
    }
}

// A scene file cannot carry a non-finite placement: the reader knows no "inf" or "nan" number,
// and a number beyond the float range reads as 0.
TEST_F(EntityDefinitions, NonFiniteNumbersNeverReachAPlacementFromAFile)
{
    for (const char* block : {"{Position inf 0}", "{Position 0 nan}", "{Orientation 1 0 0 0 1 0 0 0 -inf}", "{Turn inf}"})
    {
        const std::string message = KvDataTest::FatalMessage([&] { eHeld<eEntity> e(FromText(std::string("{entity ") + block + "}")); });
        EXPECT_NE(message.find("Number expected!"), std::string::npos) << block << " -> " << message;
    }
    for (const char* block : {"{Position 1e39 -1e39 1e39}", "{Orientation 1e39 0 0 0 1 0 0 0 1}", "{Turn 1e39}", "{xform zl -1e39}"})
    {
        eHeld<eEntity> entity(FromText(std::string("{entity ") + block + "}"));
        EXPECT_TRUE(IsValid(entity->placement)) << block;
    }
}

TEST_F(EntityDefinitions, BlocksSetPlacementFlagsAndSwitches)
{
    eHeld<eEntity> position(FromText("{entity {Position 10 20}}"));
    EXPECT_TRUE(position->HasFlag(eEntity::POSITION_SET));
    EXPECT_FALSE(position->HasFlag(eEntity::HEIGHT_GIVEN));
    eHeld<eEntity> height(FromText("{entity {Position 10 20 0}}"));
    EXPECT_TRUE(height->HasFlag(eEntity::HEIGHT_GIVEN));

    eHeld<eEntity> turn(FromText("{entity {Turn 90}}"));
    EXPECT_NEAR(turn->placement.x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turn->placement.x.y, 1.0f, 1e-6f);
    EXPECT_FALSE(turn->HasFlag(eEntity::ORIENTATION_GIVEN));
    eHeld<eEntity> xform(FromText("{entity {xform y 0}}"));
    EXPECT_TRUE(xform->HasFlag(eEntity::ORIENTATION_GIVEN));

    eHeld<eEntity> switches(FromText(
        "{entity {Opacity 0.5} {Fogable never} {StoreAble 0} {ForceQuantable} {ZClipVisibility 1} {TPC_ZClip 0} "
        "{UseInstancing} {DynCmpPersistent} {SpawnedInFog} {Manager 6} {Constrain surface} {Color 0x80ff0000}}"));
    EXPECT_EQ(switches->opacity, 127);
    EXPECT_EQ(switches->Fogable(), uint32_t(eEntity::FOGABLE_NEVER));
    EXPECT_FALSE(switches->HasFlag(eEntity::STOREABLE));
    EXPECT_TRUE(switches->HasFlag(eEntity::FORCE_QUANTABLE));
    EXPECT_TRUE(switches->HasFlag(eEntity::ZCLIP_VISIBILITY));
    EXPECT_FALSE(switches->HasFlag(eEntity::TPC_ZCLIP));
    EXPECT_TRUE(switches->HasFlag(eEntity::USE_INSTANCING));
    EXPECT_TRUE(switches->HasFlag(eEntity::SPAWNED_IN_FOG));
    EXPECT_EQ(switches->renderFlags, eEntity::RENDER_DYN_CMP_PERSISTENT);
    EXPECT_EQ(switches->ManagerClass(), 2u);
    EXPECT_EQ(switches->Constrain(), uint32_t(eEntity::CONSTRAIN_SURFACE));
    EXPECT_EQ(switches->color, 0x80ff0000u);
    // Opacity is a fraction; whatever a file gives lands in the byte's range.
    const std::pair<const char*, int> opacities[] = {
        {"{entity {Opacity 1}}", 255}, {"{entity {Opacity 2}}", 255}, {"{entity {Opacity 1e30}}", 255},
        {"{entity {Opacity 0}}", 0},   {"{entity {Opacity -1}}", 0},  {"{entity {Opacity 0.999}}", 254},
    };
    for (const auto& [text, expected] : opacities)
    {
        eHeld<eEntity> faded(FromText(text));
        EXPECT_EQ(faded->opacity, expected) << text;
    }

    bool& ignore = KvEntityTest::ConsoleValue<bool>("r_ignoreNoGroupMesh");
    eHeld<eEntity> grouped(FromText("{entity {NoGroupMesh}}"));
    EXPECT_TRUE(grouped->HasFlag(eEntity::NO_GROUP_MESH));
    ignore = true;
    eHeld<eEntity> ignored(FromText("{entity {NoGroupMesh}}"));
    ignore = false;
    EXPECT_FALSE(ignored->HasFlag(eEntity::NO_GROUP_MESH));
}

TEST_F(EntityDefinitions, BoneModifiersFindTheirBoneOrWarn)
{
    eHeld<eEntity> entity(FromText(
        "{entity {Skeleton {Bone {Name \"body\"}}} {Bone \"body\" {Visibility 0}} {Bone \"wheel\" {Visibility 0}}}"));
    EXPECT_FALSE(entity->skeleton->FindBone(eTag("body"))->HasFlag(eBone::VISIBLE));
    EXPECT_EQ(KvEntityTest::CountLines("Bone wheel not found in probe(-1 raw)"), 1);
}

TEST_F(EntityDefinitions, WritingStoresOnlyWhatDiffersFromThePrototype)
{
    Define("props/crate.def", kCrate);
    eEntity* prototype = LoadRawEntity("crate");
    ASSERT_NE(prototype, nullptr);
    eHeld<eEntity> copy(static_cast<eEntity*>(prototype->Instantiate(2)));
    EXPECT_FALSE(copy->IsRaw());

    // Unchanged: the texture modifications equal the prototype's, so only the skeleton block stays.
    EXPECT_EQ(WrittenAgainst(*copy, prototype, 0), "{Skeleton {MtlParams}}\r\n");

    copy->placement.o = GenericVec3(10.004f, -20.127f, 0.0f);
    const Matrix3 half = RotationAroundZ(-3.14159265f);
    copy->placement.x = half.x;
    copy->placement.y = half.y;
    copy->placement.z = half.z;
    copy->SetConstrain(eEntity::CONSTRAIN_NONE);
    copy->SetFogable(eEntity::FOGABLE_ALWAYS);
    copy->opacity = 51;
    EXPECT_EQ(WrittenAgainst(*copy, prototype, 0x11),
              "{Manager 0}\r\n{Position 10 -20.12}\r\n{xform zl 180}\r\n{Constrain none}\r\n{Opacity 0.2}\r\n"
              "{Fogable always}\r\n{Skeleton {MtlParams}}\r\n");
}

TEST_F(EntityDefinitions, WrittenEntityReadsBackToTheSamePlacement)
{
    Define("props/crate.def", kCrate);
    eEntity* prototype = LoadRawEntity("crate");
    eHeld<eEntity> copy(static_cast<eEntity*>(prototype->Instantiate(2)));
    copy->SetConstrain(eEntity::CONSTRAIN_NONE);
    Matrix3 r = RotationAroundZ(0.5f);
    RotateMatrixAroundY(r, 0.3f);
    RotateMatrixAroundZ(r, -1.2f);
    copy->placement = Matrix4x3::FromRotation(r, GenericVec3(5, 6, 7));
    const std::string text = "{entity " + WrittenAgainst(*copy, prototype, 0x1) + "}";

    eHeld<eEntity> back(FromText(text, "crate"));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(back->placement[i][j], copy->placement[i][j], 2e-3f) << text;
}

TEST_F(EntityDefinitions, CopiesTakeTheDefinitionPartsAndBecomeLocalWhenAsked)
{
    Define("props/crate.def", kCrate);
    eEntity* prototype = LoadRawEntity("crate");
    prototype->SetFogable(eEntity::FOGABLE_NEVER);
    prototype->color = 0xff00ff00;
    eHeld<eEntity> synced(static_cast<eEntity*>(prototype->Instantiate(2)));
    eHeld<eEntity> local(static_cast<eEntity*>(prototype->Instantiate(6)));

    EXPECT_FALSE(synced->HasFlag(eEntity::LOCAL));
    EXPECT_TRUE(local->HasFlag(eEntity::LOCAL));
    EXPECT_TRUE(local->skeleton->HasFlag(eBone::LOCAL));
    EXPECT_EQ(synced->Fogable(), uint32_t(eEntity::FOGABLE_NEVER));
    EXPECT_EQ(synced->color, 0xff00ff00u);
    EXPECT_NE(synced->skeleton, prototype->skeleton);
    EXPECT_EQ(synced->skeleton->owner, synced.get());
    EXPECT_NE(synced->skeleton->FindBone(eTag("body")), nullptr);
}

TEST_F(EntityDefinitions, ReferencesOnStreamsAreFourBytesOfTheId)
{
    eHeld<eEntity> entity(eReferenced::New<eGameEntity>());
    entity->flags &= ~eEntity::RAW;
    entity->SetId(0x01020304);
    IO::eMemoryStream bytes;
    WriteEntityReference(entity.get(), bytes);
    WriteEntityReference(nullptr, bytes);
    EXPECT_EQ(bytes.Content(), std::string("\x04\x03\x02\x01\xff\xff\xff\xff", 8));

    entity->SetId(0xFFFFFFFF);
    Entity::RegisterEntity(entity.get(), false);
    IO::eMemoryStream out;
    WriteEntityReference(entity.get(), out);
    WriteEntityReference(nullptr, out);
    const uint8_t missing[4] = {9, 0, 0xA0, 0};
    out.Write(missing, 4);

    out.Seek(0);
    EXPECT_EQ(ReadEntityReference(out), entity.get());
    EXPECT_EQ(ReadEntityReference(out), nullptr);
    EXPECT_EQ(ReadEntityReference(out), nullptr);
    EXPECT_EQ(KvEntityTest::CountLines("Entity::Load(): Can't find entity with ID=10485769"), 1);
    out.Seek(0);
    EXPECT_EQ(ReadActorReference(out), nullptr);
}

TEST_F(EntityDefinitions, SyncFoldsIdNameMatrixAndActivityInOrder)
{
    eHeld<eEntity> entity(eReferenced::New<eEntity>());
    entity->resourceId = eResourceName("crate");
    entity->SetId(0x10003);
    eSyncStringOutput text;
    eSyncer syncer(&text);
    entity->Sync(syncer);
    const std::string& lines = text.Text();
    const size_t id = lines.find("(word)id = 3");
    const size_t name = lines.find("ResourceID().str() = crate");
    const size_t matrix = lines.find("matrixWorld");
    const size_t inactive = lines.find("inactive = 0");
    ASSERT_NE(id, std::string::npos) << lines;
    EXPECT_LT(id, name);
    EXPECT_LT(name, matrix);
    EXPECT_LT(matrix, inactive);

    entity->flags |= eEntity::LOCAL;
    eSyncer other(nullptr);
    EXPECT_EQ(KvDataTest::FatalMessage([&] { entity->Sync(other); }), "Sync of local entity is prohibited");
}

TEST_F(EntityDefinitions, SkeletonsFromModelFilesAndOtherDefinitions)
{
    data.Resource("models/crate.mdl", "{bone {Bone {Name \"lid\"} {Position 0 0 2}}}");
    Define("props/crate.def", "{entity {Skeleton \"/models/crate.mdl\"} {Bone \"lid\" {Visibility 0}}}");
    Define("props/box.def", "{entity {SkeletonSrc \"crate\"}}");
    eEntity* crate = LoadRawEntity("crate");
    ASSERT_NE(crate, nullptr);
    eBone* lid = crate->skeleton->FindBone(eTag("lid"));
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(lid->localF.o, GenericVec3(0, 0, 2));
    EXPECT_FALSE(lid->HasFlag(eBone::VISIBLE));

    eEntity* box = LoadRawEntity("box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->skeletonSource.Path(), "crate");
    ASSERT_NE(box->skeleton->FindBone(eTag("lid")), nullptr);
    EXPECT_NE(box->skeleton, crate->skeleton);
    // A copy takes the prototype's skeleton, not the replacement's name; a replacement at run time
    // is written.
    eHeld<eEntity> copy(static_cast<eEntity*>(box->Instantiate(2)));
    EXPECT_EQ(WrittenAgainst(*copy, box, 0), "{Skeleton {MtlParams}}\r\n");
    copy->SetSkeleton(static_cast<eSkeleton*>(crate->skeleton->Instantiate(2)), eResourceName("crate"));
    EXPECT_EQ(copy->skeleton->owner, copy.get());
    EXPECT_EQ(WrittenAgainst(*copy, box, 0), "{SkeletonSrc \"crate\"}\r\n{Skeleton {MtlParams}}\r\n");
}

TEST_F(EntityDefinitions, DefinitionsThatReachThemselvesAreReadOnce)
{
    // A skeleton source that leads back to a definition being read gives no skeleton from there
    // (reported), instead of reading the definition again without end.
    Define("loops/mirror.def", "{entity {Skeleton {Bone {Name \"glass\"}}} {SkeletonSrc \"mirror\"}}");
    Define("loops/ping.def", "{entity {Skeleton {Bone {Name \"ping\"}}} {SkeletonSrc \"pong\"}}");
    Define("loops/pong.def", "{entity {Skeleton {Bone {Name \"pong\"}}} {SkeletonSrc \"ping\"}}");
    struct eCase
    {
        const char* name;
        const char* bone;       // the bone the prototype ends up with
        const char* reported;   // the definition named in the report
    };
    const eCase cases[] = {
        {"mirror", "glass", "/entity/loops/mirror.def refers to itself"},
        {"ping", "pong", "/entity/loops/ping.def refers to itself"},
    };
    for (const eCase& c : cases)
    {
        KvEntityTest::ConsoleLines().clear();
        eEntity* prototype = LoadRawEntity(c.name);
        ASSERT_NE(prototype, nullptr) << c.name;
        EXPECT_NE(prototype->skeleton->FindBone(eTag(c.bone)), nullptr) << c.name;
        EXPECT_EQ(KvEntityTest::CountLines(c.reported), 1) << c.name;
        EXPECT_EQ(LoadRawEntity(c.name), prototype) << c.name;
    }
}

TEST_F(EntityDefinitions, TextureModificationsAreWrittenWhenTheyDiffer)
{
    Define("props/truck.def",
           "{entity {Skeleton {Bone {Name \"body\"} {View \"body\" {Texture \"/texture/truck\" \"winter\" \"desert\"}}}}"
           " {TexMod \"winter\"}}");
    eEntity* prototype = LoadRawEntity("truck");
    EXPECT_EQ(prototype->skeleton->savedTexMods.name, eTag("winter"));
    eHeld<eEntity> copy(static_cast<eEntity*>(prototype->Instantiate(2)));
    EXPECT_EQ(WrittenAgainst(*copy, prototype, 0), "{Skeleton {MtlParams}}\r\n");

    copy->skeleton->SetTexModByName(eTag("desert"), true, false);
    EXPECT_EQ(WrittenAgainst(*copy, prototype, 0), "{TexMod \"desert\"}\r\n{Skeleton {MtlParams}}\r\n");
    // With the saved-set flag the set read from the definition is written, even after a change.
    copy->skeleton->SetFlag32(eSkeleton::WRITE_SAVED_TEXMODS, true);
    EXPECT_EQ(WrittenAgainst(*copy, prototype, 0), "{Skeleton {MtlParams}}\r\n");
}

TEST_F(EntityDefinitions, DefinitionsFromOutsideTheGameAreLeftOutOnDataErrors)
{
    data.Tree().Write("mod/entity/broken.def", "{entity {Constrain 9}}");
    data.Tree().Write("mod/entity/tank.def", "{tank}");
    data.Tree().Write("mod/entity/knobs.def", "{entity {Skeleton {Bone {Name \"knob\"} {Parameters \"=1\"}}}}");
    data.Tree().Write("mod/entity/fine.def", "{entity {Constrain zero}}");
    data.Tree().Write("mod/entity/trailing.def", "{counted_entity {Constrain zero}} {entity}");
    data.Tree().Write("mod/entity/spaced.def", "{entity {Skeleton {Bone {Name \"turret gun\"}}}}");
    IO::Repository::MountFolder(eResourceName(data.Tree().Root().string() + "/mod/entity/"), "resource/entity/");
    IndexDefinitions();
    EXPECT_EQ(LoadRawEntity("broken"), nullptr);
    EXPECT_EQ(LoadRawEntity("tank"), nullptr);
    EXPECT_EQ(KvEntityTest::CountLines("Entity definition /entity/broken.def left out"), 1);
    EXPECT_EQ(KvEntityTest::CountLines("unknown entity type"), 1);
    EXPECT_EQ(LoadRawEntity("knobs"), nullptr);
    EXPECT_EQ(KvEntityTest::CountLines("Entity definition /entity/knobs.def left out"), 1);
    EXPECT_EQ(KvEntityTest::CountLines("Invalid bone params"), 1);
    EXPECT_EQ(LoadRawEntity("trailing"), nullptr);
    EXPECT_EQ(KvEntityTest::CountLines("Entity definition /entity/trailing.def left out"), 1);
    EXPECT_EQ(eCountedEntity::living, 0) << "the entity read before the trailing text is released";
    // A bone name with a space could not be found by the paths saved bone states use.
    EXPECT_EQ(LoadRawEntity("spaced"), nullptr);
    EXPECT_EQ(KvEntityTest::CountLines("Bone name with ' '"), 1);
    ASSERT_NE(LoadRawEntity("fine"), nullptr);
    EXPECT_EQ(LoadRawEntity("fine")->Constrain(), uint32_t(eEntity::CONSTRAIN_ZERO));
}

TEST_F(EntityDefinitions, FullSkeletonStateWritesBoneSavesThatApplyAfterSpawn)
{
    Define("props/gun.def", "{entity {Skeleton {Bone {Name \"turret\"} {Bone {Name \"barrel\"}}}}}");
    eEntity* prototype = LoadRawEntity("gun");
    eHeld<eEntity> gun(static_cast<eEntity*>(prototype->Instantiate(2)));
    eBone* barrel = gun->skeleton->FindBone(eTag("barrel"));
    barrel->SetTransform(Matrix4x3::FromRotation(Matrix3::Identity(), GenericVec3(0, 0, 3)));
    barrel->SetVisible(false);
    const std::string text = WrittenAgainst(*gun, prototype, 0x100);
    EXPECT_NE(text.find("{BoneSave \"turret barrel\" {Position 0 0 3}{Visible 0}}"), std::string::npos) << text;
    EXPECT_NE(text.find("{BoneSave \"turret\"}"), std::string::npos) << text;

    // Read over a fresh copy, the states wait until the scene tells the bones the entity spawned.
    eHeld<eEntity> loaded(static_cast<eEntity*>(prototype->Instantiate(2)));
    eSDLReader reader;
    reader.OpenText(text);
    loaded->Read(reader);
    reader.Close();
    eBone* loadedBarrel = loaded->skeleton->FindBone(eTag("barrel"));
    EXPECT_EQ(loadedBarrel->localF.o, GenericVec3());
    loaded->TellBonesSpawned();
    EXPECT_EQ(loadedBarrel->localF.o, GenericVec3(0, 0, 3));
    EXPECT_FALSE(loadedBarrel->HasFlag(eBone::VISIBLE));
    EXPECT_EQ(loaded->skeleton->boneSaves, nullptr);
}

TEST_F(EntityDefinitions, ThreadsLoadingDefinitionsAtOnceShareOnePrototypeEach)
{
    constexpr int kNames = 40;
    for (int i = 0; i < kNames; ++i)
        data.Resource("entity/many/crate" + std::to_string(i) + ".def", kCrate);
    IndexDefinitions();
    // Warnings of the two threads would race on the captured list; none is expected.
    Console::SetInGameConsole(nullptr);
    std::vector<eEntity*> seen[2] = {std::vector<eEntity*>(kNames), std::vector<eEntity*>(kNames)};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kNames; ++i)
                seen[t][size_t(i)] = LoadRawEntity("crate" + std::to_string(i));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kNames; ++i)
    {
        ASSERT_NE(seen[0][size_t(i)], nullptr) << i;
        EXPECT_EQ(seen[0][size_t(i)], seen[1][size_t(i)]) << i;
        EXPECT_EQ(LoadRawEntity("crate" + std::to_string(i)), seen[0][size_t(i)]) << i;
    }
}
}
