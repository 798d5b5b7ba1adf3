// The game entity's blocks in definitions and scene files, written back against the prototype, and
// the synchronised state it folds into the out-of-sync checks.

#include <cmath>

#include "base/syncer.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/boarder.h"
#include "entity/body_simulator.h"
#include "entity/colliders.h"
#include "entity/entity_material.h"
#include "entity/volume.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/placer.h"
#include "scene/scene_files.h"
#include "text/format.h"

namespace GameEntitySerializeDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k139(keywords, "Body", 139);
    eSDLKeyword k140(keywords, "Obstacle", 140);
    eSDLKeyword k141(keywords, "Sensible", 141);
    eSDLKeyword k142(keywords, "Area", 142);
    eSDLKeyword k143(keywords, "AreaDisable", 143);
    eSDLKeyword k144(keywords, "AreaDisableEditor", 144);
    eSDLKeyword k145(keywords, "DisableObstacles", 145);
    eSDLKeyword k146(keywords, "DisableObstaclesEditor", 146);
    eSDLKeyword k147(keywords, "CompoundObstacles", 147);
    eSDLKeyword k148(keywords, "Proper", 148);
    eSDLKeyword k149(keywords, "Permit", 149);
    eSDLKeyword k150(keywords, "Tag", 150);
    eSDLKeyword k151(keywords, "Tags", 151);
    eSDLKeyword k152(keywords, "Particle", 152);
    eSDLKeyword k153(keywords, "Static", 153);
    eSDLKeyword k154(keywords, "Move", 154);
    eSDLKeyword k155(keywords, "Rotate", 155);
    eSDLKeyword k156(keywords, "Mass", 156);
    eSDLKeyword k157(keywords, "Simulation", 157);
    eSDLKeyword k158(keywords, "SimulatorId", 158);
    eSDLKeyword k159(keywords, "Velocity", 159);
    eSDLKeyword k160(keywords, "Able", 160);
    eSDLKeyword k161(keywords, "DisableLinked", 161);
    eSDLKeyword k162(keywords, "State", 162);
    eSDLKeyword k163(keywords, "ObstacleId", 163);
    eSDLKeyword k164(keywords, "Collider", 164);
    eSDLKeyword k165(keywords, "Props", 165);
    eSDLKeyword k166(keywords, "PillarFallen", 166);
    eSDLKeyword k167(keywords, "Volume", 167);
    eSDLKeyword k168(keywords, "Armor", 168);
    eSDLKeyword k169(keywords, "Placer", 169);
    eSDLKeyword k170(keywords, "Boarder", 170);
    eSDLKeyword k171(keywords, "Extender", 171);
    eSDLKeyword k172(keywords, "Interaction", 172);
    eSDLKeyword k173(keywords, "Explosive", 173);
    eSDLKeyword k174(keywords, "Impregnability", 174);
    eSDLKeyword k175(keywords, "HearingBias", 175);
    eSDLKeyword k176(keywords, "DefaultMaterial", 176);
    eSDLKeyword k177(keywords, "Discovered", 177);
    eSDLKeyword k178(keywords, "Examined", 178);
    eSDLKeyword k179(keywords, "NoVisibilityPatch", 179);

    int32_t SyncLevel() { return Entity::SyncLevel(); }

    const char* const kImpregnability[] = {"disabled", "harmless", "full"};
    constexpr uint32_t kImpregnabilityShift = 15;
    constexpr uint32_t kImpregnabilityMask = 0x3u << kImpregnabilityShift;

    bool IsNumber(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_NUMBER) || reader.Peek(TOKEN_INTEGER) || reader.Peek(TOKEN_FLOAT) || reader.Peek(TOKEN_HEX);
    }

    // An optional number: none means true.
    bool ReadSwitch(eSDLReader& reader)
    {
        return IsNumber(reader) ? reader.ReadNumber() != 0.0f : true;
    }

    void SetBit(uint32_t& word, uint32_t bit, bool on)
    {
        word = on ? (word | bit) : (word & ~bit);
    }

    Core::eConsoleInt dbg_volumeMatrixLoad("dbg_volumeMatrixLoad", 0);

    bool Orthonormal(const Matrix4x3& m)
    {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                if (std::fabs(Dot(m[a], m[b]) - (a == b ? 1.0f : 0.0f)) > 0.001f)
                    return false;
        return true;
    }

    void ReadVolume(eGameEntity& entity, eSDLReader& reader)
    {
        // {Volume DefaultMaterial "name"}: the material every volume without one receives.
        if (reader.Peek(TOKEN_KEYWORD, 176))
        {
            reader.ReadKeyword();
            const std::string name = reader.ReadString();
            entity.volumes.defaultMaterial = ::FindMaterial(eTag(name));
            if (!entity.volumes.defaultMaterial)
                reader.ReportError("eGameEntitySerialize", 0, eFormat("Unknown material : %1%").Arg(name).Text());
            return;
        }
        const std::string name = reader.ReadString();
        // Volumes are found by name: a nameless one could never be hit, bound or targeted.
        if (name.empty())
        {
            reader.ReportError("eGameEntitySerialize", 0, "Volume without a name");
            reader.SkipBlock(true);
            return;
        }
        Entity::eVolume* volume = entity.FindVolume(eTag(name));
        if (!volume)
        {
            volume = &entity.volumes.Add(new Entity::eVolume(eTag(name)));
            entity.OnVolumeAdded(*volume);
        }
        volume->Read(reader);
        const Matrix4x3& local = volume->Local();
        if (!IsValid(local))
            reader.ReportError("eGameEntitySerialize", 0, "bad volume value");
        if (dbg_volumeMatrixLoad != 0 && !Orthonormal(local))
            WarningString(eReportPlace{"eGameEntitySerialize", 0},
                          eFormat("Not orthonormal matrix for volume \"%s\" in %s").Arg(name).Arg(DescribeEntity(&entity)).Text());
        Matrix4x3 inverse;
        if (!InvertAffineMatrix(inverse, local))
            FatalError(eReportPlace{"eGameEntitySerialize", 419}, "Not invertable volume matrix", APP_ERROR);
    }

    void ReadSimulation(eGameEntity& entity, eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t id = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
            switch (id)
            {
            case 159:
            {
                float v[6];
                for (float& value : v)
                    value = reader.ReadNumber();
                const GenericVec3 linear{v[0], v[1], v[2]}, angular{v[3], v[4], v[5]};
                if (!IsValid(linear) || !IsValid(angular))
                    reader.ReportError("eGameEntitySerialize", 359, "bad velocity");
                entity.pendingVelocity = {true, linear, angular};
                break;
            }
            case 160: SetBit(entity.state, eGameEntity::SIMULATION_ABLE, ReadSwitch(reader)); break;
            case 161: SetBit(entity.state, eGameEntity::DISABLE_WHEN_LINKED, ReadSwitch(reader)); break;
            case 162: SetBit(entity.state, eGameEntity::START_ON_LOAD, ReadSwitch(reader)); break;
            default: reader.ReportError("eGameEntitySerialize", 359, "unexpected token");
            }
            reader.ReadBlockEnd();
        }
    }

    void ReadCollider(eGameEntity& entity, eSDLReader& reader)
    {
        const std::string name = reader.ReadString();
        const eColliderProfile* profile = eColliders::Find(eTag(name));
        if (!profile)
        {
            WarningString("eGameEntitySerialize", 376, eFormat("collider profile '%s' not found").Arg(name).Text());
            profile = eColliders::Count() ? eColliders::Default() : nullptr;
        }
        entity.collider = profile;
    }

    // Zones and armour blocks wait for their readers; a later block of
    // the same keyword replaces an earlier one, as those readers would take the last word.
    void KeepBlock(eGameEntity& entity, int32_t keyword, eSDLReader& reader)
    {
        auto tokens = std::make_shared<Scene::eKeptTokens>();
        tokens->ReadRest(reader);
        // The closing "}" is the caller's to read.
        reader.Unget();
        const bool zone = keyword == 139 || keyword == 140 || keyword == 142;
        for (eGameEntity::eKeptBlock& block : entity.keptBlocks)
            if (block.keyword == keyword && !zone)
            {
                block.tokens = std::move(tokens);
                return;
            }
        entity.keptBlocks.push_back({keyword, std::move(tokens)});
    }

    // The tokens as they were spelt: numbers keep their form (hexadecimal, trailing zeros).
    void WriteAsRead(const Scene::eKeptTokens& kept, eSDLWriter& writer)
    {
        for (const Scene::eKeptTokens::eToken& token : kept.tokens)
        {
            if (token.kind == TOKEN_BLOCK_START)
                writer.BeginBlock();
            else if (token.kind == TOKEN_BLOCK_END)
                writer.EndBlock();
            else if (token.kind == TOKEN_STRING)
                writer.WriteString(token.text);
            else if (!token.text.empty())
                writer.WriteWord(token.text);
            else if (token.kind == TOKEN_INTEGER || token.kind == TOKEN_HEX)
                writer.WriteInt64(token.intValue);
            else
                writer.WriteFloat(token.floatValue);
        }
    }

    void WriteKept(const eGameEntity::eKeptBlock& block, eSDLWriter& writer)
    {
        writer.WriteKeywordBlock(block.keyword);
        WriteAsRead(*block.tokens, writer);
        writer.EndBlock().NewLine();
    }

    // A kept block is written when the prototype does not hold the same one.
    void WriteKeptBlock(const eGameEntity& entity, const eGameEntity* prototype, int32_t keyword, eSDLWriter& writer)
    {
        const eGameEntity::eKeptBlock* block = entity.FindKeptBlock(keyword);
        if (!block)
            return;
        if (prototype)
            if (const eGameEntity::eKeptBlock* theirs = prototype->FindKeptBlock(keyword); theirs && *theirs->tokens == *block->tokens)
                return;
        WriteKept(*block, writer);
    }

    // "ObstacleId": a class name, then optionally the entry's name.
    void ReadObstacleId(eGameEntity& entity, eSDLReader& reader)
    {
        if (!entity.generic)
            entity.generic = eReferenced::New<eGameEntity::eGeneric>();
        const std::string className = reader.ReadString();
        const eTag name(reader.Peek(TOKEN_STRING) ? reader.ReadString() : std::string());
        const uint8_t index = eGameEntity::obstacleClassIndex ? eGameEntity::obstacleClassIndex(className) : uint8_t(255);
        bool found = false;
        for (eGameEntity::eGeneric::eObstacleEntry& entry : entity.generic->obstacles)
            if (entry.name == name)
            {
                entry.index = index;
                found = true;
            }
        if (!found)
            entity.generic->obstacles.push_back({name, index});
    }

    void ReadImpregnability(eGameEntity& entity, eSDLReader& reader)
    {
        const std::string word = reader.ReadIdentifier(true);
        for (uint32_t i = 0; i < 3; ++i)
            if (word == kImpregnability[i])
            {
                entity.state = (entity.state & ~kImpregnabilityMask) | (i << kImpregnabilityShift);
                return;
            }
        // A value without a name could never be written back: the entity stays "disabled".
        WarningString("eGameEntitySerialize", 0,
                      eFormat("unknown impregnability '%s' in %s").Arg(word).Arg(DescribeEntity(&entity)).Text());
        entity.state &= ~kImpregnabilityMask;
    }
}

void eGameEntity::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase < 0)
    {
        eEntity::ReadBlock(phase, reader);
        if (phase == -2 && HasFlag(RAW))
            Entity::AttachAutoExtenders(*this);
        return;
    }
    reader.PushKeywords(GameEntitySerializeDetail::keywords);
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        eEntity::ReadBlock(phase, reader);
        return;
    }
    const int32_t id = reader.ReadKeyword();
    ReadOwnBlock(id, reader);
    reader.PopKeywords();
}

void eGameEntity::ReadOwnBlock(int32_t id, eSDLReader& reader)
{
    using namespace GameEntitySerializeDetail;
    switch (id)
    {
    case 145: SetBit(state, DISABLE_OBSTACLES, ReadSwitch(reader)); break;
    case 146: SetBit(state, DISABLE_OBSTACLES_IN_EDITOR, ReadSwitch(reader)); break;
    case 147: state |= COMPOUND_OBSTACLES; break;
    case 139:
    case 140:
    case 142:
    case 168: KeepBlock(*this, id, reader); break;
    case 169:
        // The first block gives the entity a placer of its own; later ones (a scene's state of
        // the places) change it.
        if (!OwnsPlacer())
        {
            placer = eReferenced::New<Entity::ePlacer>();
            placer->host = this;
        }
        placer->Read(reader);
        break;
    case 170:
        // The first block gives the entity a boarder of its own; later ones add to it.
        if (!OwnsBoarder())
        {
            boarder = eReferenced::New<Entity::eBoarder>();
            boarder->host = this;
        }
        boarder->Read(reader);
        break;
    case 163: ReadObstacleId(*this, reader); break;
    case 143:
    case 144: SwitchAreasByTags(eTags(reader.ReadString().c_str(), ' '), false, id == 144); break;
    case 150:
    {
        eTags added = tags;
        const std::string text = reader.ReadString();
        added.AddAll(eTags(text.c_str(), ' '));
        SetTags(added);
        break;
    }
    case 156:
    {
        const float mass = reader.ReadNumber();
        if (!IsValid(mass))
            reader.ReportError("eGameEntitySerialize", 0, "bad mass");
        ownMass = mass;
        break;
    }
    case 157: ReadSimulation(*this, reader); break;
    case 158:
        if (!generic)
            generic = eReferenced::New<eGeneric>();
        generic->simulator = reader.ReadString();
        break;
    case 164: ReadCollider(*this, reader); break;
    case 165:
    {
        if (!generic)
            generic = eReferenced::New<eGeneric>();
        std::string text;
        while (reader.Peek(TOKEN_STRING))
            text += reader.ReadString() + " ";
        generic->genericTags.AddAll(eTags(text.c_str(), ' '));
        if (generic->genericTags.Contains(eTag("vehicle")))
            classBits |= CLASS_VEHICLE;
        break;
    }
    case 166: SetBit(state, PILLAR_FALLEN, ReadSwitch(reader)); break;
    case 167: ReadVolume(*this, reader); break;
    case 171: ReadExtender(reader, eTag()); break;
    case 173: state |= EXPLOSIVE; break;
    case 174: ReadImpregnability(*this, reader); break;
    case 175:
    {
        if (!generic)
            generic = eReferenced::New<eGeneric>();
        generic->hearingBias = std::fabs(reader.ReadNumber() * 20.0f);
        break;
    }
    case 177: SetBit(state, DISCOVERED, ReadSwitch(reader)); break;
    case 178: SetBit(state, EXAMINED, ReadSwitch(reader)); break;
    case 179: SetBit(state, NO_VISIBILITY_PATCH, ReadSwitch(reader)); break;
    case 172: CreateInteractionHandler().Read(reader); break;
    default:
        // Words that belong inside other blocks: their values are passed over whole.
        // (A stray byte is an error token that reading would never pass: the skip reports it.)
        reader.SkipBlock(true);
        break;
    }
}

void eGameEntity::Write(eSDLWriter& writer, const eResource* prototypeResource)
{
    using namespace GameEntitySerializeDetail;
    eEntity::Write(writer, prototypeResource);
    const auto* prototype = dynamic_cast<const eGameEntity*>(prototypeResource);
    const uint32_t save = SceneSaveFlags();
    auto differs = [&](uint32_t bit) { return prototype ? (prototype->state & bit) != (state & bit) : (state & bit) != 0; };
    writer.PushKeywords(keywords);
    for (const Entity::eVolume& volume : volumes)
        if (volume.shape && !volume.HasState(Entity::eVolume::RUN_TIME))
        {
            writer.WriteKeywordBlock(167).WriteString(volume.Name().ToString());
            volume.Write(writer, prototype ? prototype->volumes.FindVolume(volume.Name()) : nullptr);
            writer.EndBlock().NewLine();
        }
    // The armour record is written whole; the placer against the prototype's; the boarder only in
    // saved games.
    if (const eKeptBlock* armour = FindKeptBlock(168))
    {
        if (armor && writeArmor)
        {
            writer.WriteKeywordBlock(168);
            writeArmor(*this, *armour->tokens, writer);
            writer.EndBlock().NewLine();
        }
        else
            WriteKept(*armour, writer);
    }
    if (OwnsPlacer())
    {
        writer.WriteKeywordBlock(169);
        placer->Write(writer, prototype ? prototype->placer : nullptr);
        writer.EndBlock().NewLine();
    }
    // Declarations come from the definition; a saved game keeps the walkers in transit.
    if ((save & 0x20) && OwnsBoarder() && !boarder->savedWalkers.empty())
    {
        writer.WriteKeywordBlock(170);
        boarder->Write(writer, nullptr);
        writer.EndBlock().NewLine();
    }
    for (Entity::eExtender* extender : extenders->extenders)
    {
        if (!extender->Has(Entity::EXT_SAVED))
            continue;
        writer.WriteKeywordBlock(171).WriteString(extender->name.ToString());
        extender->Write(writer, prototype ? prototype->FindExtender(extender->name) : nullptr);
        writer.EndBlock().NewLine();
    }
    if (HasState(PILLAR_FALLEN))
        writer.WriteKeywordBlock(166).EndBlock().NewLine();
    if (differs(SIMULATION_ABLE))
        writer.WriteKeywordBlock(157).WriteKeywordBlock(160).WriteBool(HasState(SIMULATION_ABLE)).EndBlock().EndBlock().NewLine();
    const uint32_t impregnability = (state & kImpregnabilityMask) >> kImpregnabilityShift;
    if (impregnability != 0 && impregnability < 3)
        writer.WriteKeywordBlock(174).WriteWord(kImpregnability[impregnability]).EndBlock().NewLine();
    if (differs(DISCOVERED))
        writer.WriteKeywordBlock(177).WriteBool(HasState(DISCOVERED)).EndBlock().NewLine();
    if (differs(EXAMINED))
        writer.WriteKeywordBlock(178).WriteBool(HasState(EXAMINED)).EndBlock().NewLine();
    if (differs(COMPOUND_OBSTACLES))
        writer.WriteKeywordBlock(147).EndBlock().NewLine();
    if ((save & 0x20) && interaction)
    {
        writer.WriteKeywordBlock(172);
        interaction->Write(writer);
        writer.EndBlock().NewLine();
    }
    if ((save & 0x20) && HasState(SIMULATING) && simulator)
    {
        const GenericVec3 v = Velocity();
        const GenericVec3 w = simulator->body.GetAngularVelocity();
        writer.WriteKeywordBlock(157).WriteKeywordBlock(162).WriteInt32(1).EndBlock();
        writer.WriteKeywordBlock(159);
        for (float value : {v.x, v.y, v.z, w.x, w.y, w.z})
            writer.WriteFloat(value);
        writer.EndBlock().EndBlock().NewLine();
    }
    if (!HasFlag(INACTIVE))
    {
        if (HasState(DISABLE_OBSTACLES_IN_EDITOR))
            writer.WriteKeywordBlock(146).EndBlock().NewLine();
        else if (!HasState(DISABLE_OBSTACLES))
        {
            for (const Entity::eArea& area : areas)
            {
                if (area.name.IsEmpty())
                    continue;
                if (area.flags & Entity::eArea::EDITOR_DISABLED)
                    writer.WriteKeywordBlock(144).WriteString(area.name.ToString()).EndBlock().NewLine();
                if (!(area.flags & Entity::eArea::ENABLED))
                    writer.WriteKeywordBlock(143).WriteString(area.name.ToString()).EndBlock().NewLine();
            }
        }
        else if (!IsLinked())
            writer.WriteKeywordBlock(145).EndBlock().NewLine();
    }
    writer.PopKeywords();
}

const eGameEntity::eKeptBlock* eGameEntity::FindKeptBlock(int32_t keyword) const
{
    for (const eKeptBlock& block : keptBlocks)
        if (block.keyword == keyword)
            return &block;
    return nullptr;
}

void eGameEntity::Sync(eSyncer& syncer) const
{
    eEntity::Sync(syncer);
    const char* source = "eGameEntitySerialize";
    syncer.SyncUInt16("placementFrame.Counter()", &placementCount, source, 779);
    const uint16_t motionless = uint16_t(restCount);
    syncer.SyncUInt16("motionless.frame.Counter()", &motionless, source, 781);
    syncer.SyncInt("motionless.detected.ToTick()", &restTime, source, 782);
    const uint32_t simulation = (state >> 4) & 3;
    syncer.SyncUInt("simulation", &simulation, source, 783);
    const uint32_t stationary = HasState(AT_REST) ? 1 : 0;
    syncer.SyncUInt("stationary", &stationary, source, 784);
    if (interaction)
        interaction->Sync(syncer);
    else
        Interaction::eEntityHandler::SyncEmpty(syncer);
    const bool simulating = HasState(SIMULATING);
    syncer.SyncBool("Simulating()", &simulating, source, 786);
    const int32_t level = GameEntitySerializeDetail::SyncLevel();
    if (simulating && simulator && (level == 0 || level >= 2))
    {
        const GenericVec3 v = simulator->body.GetLinearVelocity();
        const GenericVec3 w = simulator->body.GetAngularVelocity();
        const GenericVec3 c = simulator->body.GetPosition();
        const float velocity[3] = {v.x, v.y, v.z}, angular[3] = {w.x, w.y, w.z}, centre[3] = {c.x, c.y, c.z};
        syncer.SyncVector("sbody->Velocity()", velocity, source, 792);
        syncer.SyncVector("sbody->AngularVelocity()", angular, source, 793);
        syncer.SyncVector("sbody->ComPosition()", centre, source, 794);
    }
    if (OwnsPlacer())
        placer->Sync(syncer);
    if (OwnsBoarder() && (boarder->HasWalkers() || boarder->nextWalkerId != 0))
        boarder->Sync(syncer);
    for (const Entity::eExtender* extender : extenders->extenders)
        extender->Sync(syncer);
}

namespace Entity
{
    // The entity base owns "mp_syncLevel".
    int32_t SyncLevel()
    {
        static const Core::ConsoleVariable* variable = Core::ConsoleVariable::Find("mp_syncLevel");
        return variable ? *static_cast<const int32_t*>(variable->Value()) : 0;
    }
}
