#include "scene/scene_files.h"

#include "base/fatal_error.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "geometry/vector_reflection.h"
#include "io/system.h"
#include "scene/clippers.h"
#include "scene/loading_progress.h"
#include "scene/message_history.h"
#include "scene/mission_records.h"
#include "scene/registrator.h"
#include "scene/scene.h"
#include "scene/scene_fader.h"
#include "scene/scene_players.h"
#include "scene/scene_preload.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "scene/statistics.h"
#include "scene/terrain_type.h"
#include "scene/territory.h"
#include "text/text_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

namespace Scene
{
namespace SceneFilesDetail
{
    struct eKeptBlock
    {
        int32_t keyword;
        int phase;
        eKeptTokens tokens;
    };

    // Inventory, Brain, Slicer and Sensor blocks: an entity and what its owner wrote.
    struct eRelation
    {
        int32_t keyword;
        int phase;
        LinkTarget target;
        eKeptTokens rest;
    };

    struct eLinkRecord
    {
        uint32_t entity;
        LinkTarget target;
    };

    struct eTagRecord
    {
        eTags tags;
        LinkTarget target;
    };

    // The land's heightmap, stamped into the scene terrain where the land entity stands.
    class eHeightmapLand : public eLandExtender
    {
    public:
        bool ApplyTo(eHeightmap& target, const int* clip) override
        {
            const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            return target.Stamp(heightmap, {0, 0, 0}, identity, clip);
        }
        void Bounds(int (&rect)[4]) const override
        {
            rect[0] = int(std::floor(-heightmap.offsetX));
            rect[1] = int(std::floor(-heightmap.offsetY));
            rect[2] = int(std::ceil(float(heightmap.extentX) - heightmap.offsetX));
            rect[3] = int(std::ceil(float(heightmap.extentY) - heightmap.offsetY));
        }
        eHeightmap heightmap;
    };

    struct eState
    {
        int loadPhase = 0;
        int writeMode = 0;
        bool linksEnabled = true;
        float azimuth = 0;
        int32_t mapOrientation = 0;
        std::string environment;
        std::vector<eKeptBlock> kept;
        std::vector<eRelation> relations;
        std::vector<eLinkRecord> links;
        std::vector<std::pair<uint32_t, uint32_t>> trailers;
        std::vector<eLinkRecord> pendingLinks;
        std::vector<eTagRecord> pendingTags;
        std::vector<eKeptEntity*> keptEntities;
        std::vector<std::unique_ptr<eHeightmapLand>> lands;
        eEntityBlockReader entityReader;
        eEntityBlockWriter entityWriter;
        std::map<int32_t, eSceneBlockOwner> blockOwners;
        eCameraState camera;
        bool cameraRestored = false;
    };

    eState& FilesState()
    {
        static eState state;
        return state;
    }

    std::string Hex4(uint32_t id)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%04x", id);
        return text;
    }

    int EntityPhase(uint32_t id, int fallback)
    {
        const eRegisteredEntity* entity = FindRegisteredEntity(id);
        return entity ? entity->loadPhase : fallback;
    }

    bool PhaseSelected(int phase, int mask)
    {
        return phase == 1 ? (mask & 1) != 0 : (mask & 2) != 0;
    }

    void WriteId(eSDLWriter& writer, uint32_t id)
    {
        writer.Hex().WriteInt64(int64_t(id));
    }

    // The owner-less blocks of one keyword read from this file, in reading order.
    void WriteKept(eSDLWriter& writer, int32_t keyword, int phase)
    {
        const auto owner = FilesState().blockOwners.find(keyword);
        if (owner != FilesState().blockOwners.end() && owner->second.write)
        {
            writer.WriteKeywordBlock(keyword).MarkEmpty();
            owner->second.write(writer, phase);
            writer.EndBlock().NewLine();
            return;
        }
        for (const eKeptBlock& block : FilesState().kept)
            if (block.keyword == keyword && block.phase == phase)
            {
                writer.WriteKeywordBlock(keyword);
                block.tokens.Write(writer);
                writer.EndBlock().NewLine();
            }
    }

    // Kept blocks of this file whose keywords the file's order does not name: still written.
    void WriteOtherKept(eSDLWriter& writer, const std::vector<int32_t>& named, int phase)
    {
        for (const eKeptBlock& block : FilesState().kept)
            if (block.phase == phase && std::find(named.begin(), named.end(), block.keyword) == named.end())
            {
                writer.WriteKeywordBlock(block.keyword);
                block.tokens.Write(writer);
                writer.EndBlock().NewLine();
            }
    }

    void KeepBlock(int32_t keyword, eSDLReader& reader)
    {
        eKeptBlock block{keyword, FilesState().loadPhase, {}};
        block.tokens.ReadRest(reader);
        FilesState().kept.push_back(std::move(block));
    }

    void ApplyLink(const eLinkRecord& link)
    {
        eRegisteredEntity* entity = FindRegisteredEntity(link.entity);
        if (!entity)
        {
            KV_WARNING("Link failed: no entity to link " + Hex4(link.entity));
            return;
        }
        int place = -1;
        if (eRegisteredEntity* host = ResolveLinkTarget(link.target, true, &place))
            host->LinkIntoScenePlace(entity, place);
        // The record is what the scene writes back.
        FilesState().links.push_back(link);
    }

    void ReadRelation(int32_t keyword, eSDLReader& reader)
    {
        eRelation relation{keyword, FilesState().loadPhase, {}, {}};
        relation.target.Read(reader);
        if (!ResolveLinkTarget(relation.target, false))
        {
            KV_WARNING("Unsupported entity type for link " + Hex4(relation.target.root));
            reader.SkipBlock(false);
            return;
        }
        relation.rest.ReadRest(reader);
        FilesState().relations.push_back(std::move(relation));
    }

    // While a carry-over slot is written: the ids of its entities, whose relation blocks alone go
    // with them.
    const std::set<uint32_t>* onlyIds = nullptr;
    bool InFilter(uint32_t id)
    {
        return !onlyIds || onlyIds->count(id) != 0;
    }

    void WriteRelations(eSDLWriter& writer, int32_t keyword, int mask)
    {
        for (const eRelation& relation : FilesState().relations)
            // A relation block with nothing of its owner's in it is left out, as the writer drops it.
            if (relation.keyword == keyword && !relation.rest.tokens.empty() && FindRegisteredEntity(relation.target.root) && InFilter(relation.target.root) &&
                PhaseSelected(EntityPhase(relation.target.root, relation.phase), mask))
            {
                writer.WriteKeywordBlock(keyword);
                relation.target.Write(writer);
                relation.rest.Write(writer);
                writer.EndBlock().NewLine();
            }
    }

    void WriteEntityBlock(eSDLWriter& writer, eKeptEntity& entity)
    {
        writer.WriteKeywordBlock(entity.keyword);
        if (entity.keyword != kwLand)
            writer.WriteString(entity.definition);
        WriteId(writer, entity.id);
        entity.content.Write(writer);
        writer.EndBlock().NewLine();
    }

    void WriteSceneEntities(eSDLWriter& writer, int mask, const std::vector<eRegisteredEntity*>* only = nullptr)
    {
        eState& state = FilesState();
        std::vector<eRegisteredEntity*> written;
        for (eRegisteredEntity* entity : only ? *only : SceneFileEntities())
        {
            auto* kept = dynamic_cast<eKeptEntity*>(entity);
            if (kept && kept->keyword == kwLand)
                continue;
            if (WriteMaskSelects(entity, mask))
            {
                // The entity model's own entities write their own blocks.
                if (kept)
                    WriteEntityBlock(writer, *kept);
                else if (!state.entityWriter || !state.entityWriter(entity, writer))
                    continue;
                LoadingProgress().Update(ProgressText("storing/entities"), 1);
                written.push_back(entity);
            }
            // A map entity that the mission tagged is named by the mission's Tags block.
            else if (mask == 2 && !entity->SceneTags().empty())
                written.push_back(entity);
        }
        for (const eLinkRecord& link : state.links)
            if (FindRegisteredEntity(link.entity) && InFilter(link.entity) && PhaseSelected(EntityPhase(link.entity, 2), mask))
            {
                writer.WriteKeywordBlock(kwLink);
                WriteId(writer, link.entity);
                link.target.Write(writer);
                writer.EndBlock().NewLine();
            }
        for (const auto& [trailer, host] : state.trailers)
            if (FindRegisteredEntity(trailer) && FindRegisteredEntity(host) && InFilter(trailer) && PhaseSelected(EntityPhase(trailer, 2), mask))
            {
                writer.WriteKeywordBlock(kwLinkTrailer);
                WriteId(writer, trailer);
                WriteId(writer, host);
                writer.EndBlock().NewLine();
            }
        if (mask & 2)
            for (eRegisteredEntity* entity : written)
                if (const eTags tags = entity->SceneTags(); !tags.empty())
                {
                    writer.WriteKeywordBlock(kwTags);
                    tags.Write(writer);
                    WriteId(writer, entity->id);
                    writer.EndBlock().NewLine();
                }
        WriteRelations(writer, kwInventory, mask);
        if (state.writeMode & 2)
            WriteRelations(writer, kwBrain, mask);
        WriteRelations(writer, kwSlicer, mask);
    }

    void WriteDroppable(eSDLWriter& writer, int32_t keyword, const std::function<void()>& content)
    {
        writer.WriteKeywordBlock(keyword).MarkEmpty();
        content();
        writer.EndBlock().NewLine();
    }
}


// ---- kept tokens and link targets

void eKeptTokens::ReadRest(eSDLReader& reader)
{
    // No keyword list while copying: every word is kept as the word it was.
    reader.PushKeywords(nullptr);
    int depth = 0;
    for (;;)
    {
        const eSDLToken& token = reader.NextToken(0);
        if (token.kind == TOKEN_END || token.kind == TOKEN_ERROR)
            reader.ReportError("eSceneSerialize", 0, "Block terminator expected!");
        if (token.kind == TOKEN_BLOCK_END && depth == 0)
            break;
        if (!reader.KeepTokens(1))
            reader.ReportError("eSceneSerialize", 0, "Block too large to keep");
        if (token.kind == TOKEN_BLOCK_START)
            ++depth;
        else if (token.kind == TOKEN_BLOCK_END)
            --depth;
        tokens.push_back({token.kind, token.Text(), token.intValue, token.floatValue});
    }
    reader.PopKeywords();
}

void eKeptTokens::Write(eSDLWriter& writer) const
{
    int depth = 0;
    for (const eToken& token : tokens)
        switch (token.kind)
        {
        case TOKEN_BLOCK_START:
            if (depth == 0)
                writer.NewLine();
            ++depth;
            writer.BeginBlock();
            break;
        case TOKEN_BLOCK_END:
            --depth;
            writer.EndBlock();
            break;
        case TOKEN_STRING:
            writer.WriteString(token.text);
            break;
        case TOKEN_INTEGER:
            writer.WriteInt64(token.intValue);
            break;
        case TOKEN_HEX:
            writer.Hex().WriteInt64(token.intValue);
            break;
        case TOKEN_FLOAT:
        case TOKEN_NUMBER:
            // A negative zero is written "-0", which reads back as the integer 0 and is then
            // written "0": kept as zero, the block writes the same after every load.
            writer.WriteFloat(token.floatValue == 0.0f ? 0.0f : token.floatValue);
            break;
        default:
            writer.WriteWord(token.text);
            break;
        }
}

bool eKeptTokens::operator==(const eKeptTokens& other) const
{
    if (tokens.size() != other.tokens.size())
        return false;
    for (size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind != other.tokens[i].kind || tokens[i].text != other.tokens[i].text)
            return false;
    return true;
}

void LinkTarget::Read(eSDLReader& reader)
{
    places.clear();
    if (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        root = reader.ReadUInt32();
        while (reader.Peek(TOKEN_STRING))
            places.push_back(eTag(reader.ReadString()));
        reader.ReadBlockEnd();
    }
    else
        root = reader.ReadUInt32();
    RemapEntityId(root);
}

void LinkTarget::Write(eSDLWriter& writer) const
{
    if (places.empty())
    {
        SceneFilesDetail::WriteId(writer, root);
        return;
    }
    writer.BeginBlock();
    SceneFilesDetail::WriteId(writer, root);
    for (const eTag& place : places)
        writer.WriteString(place.ToString());
    writer.EndBlock();
}

// ---- state

void eCameraState::Properties()
{
    DDA::Property("position", position);
    DDA::Property("altitude", altitude);
    DDA::Property("distance", distance);
    DDA::Property("viewAngle", viewAngle);
    DDA::Property("yawAngle", yawAngle);
    DDA::Property("fov", fov);
}

eCameraState& SceneCameraState()
{
    return SceneFilesDetail::FilesState().camera;
}

bool SceneCameraRestored()
{
    return SceneFilesDetail::FilesState().cameraRestored;
}

void SetSceneBlockOwner(int32_t keyword, eSceneBlockOwner owner)
{
    auto& owners = SceneFilesDetail::FilesState().blockOwners;
    if (!owner.read && !owner.write)
        owners.erase(keyword);
    else
        owners[keyword] = std::move(owner);
}

void SetEntityBlockReader(eEntityBlockReader reader)
{
    SceneFilesDetail::FilesState().entityReader = std::move(reader);
}

void SetEntityBlockWriter(eEntityBlockWriter writer)
{
    SceneFilesDetail::FilesState().entityWriter = std::move(writer);
}

int LoadPhase()
{
    return SceneFilesDetail::FilesState().loadPhase;
}

void SetLoadPhase(int phase)
{
    SceneFilesDetail::FilesState().loadPhase = phase;
}

int SceneWriteMode()
{
    return SceneFilesDetail::FilesState().writeMode;
}

void SetSceneWriteMode(int mode)
{
    SceneFilesDetail::FilesState().writeMode = mode;
}

bool LinksEnabled()
{
    return SceneFilesDetail::FilesState().linksEnabled;
}

void SetLinksEnabled(bool on)
{
    SceneFilesDetail::FilesState().linksEnabled = on;
}

float& SceneAzimuth()
{
    return SceneFilesDetail::FilesState().azimuth;
}

int32_t& SceneMapOrientation()
{
    return SceneFilesDetail::FilesState().mapOrientation;
}

std::string& SceneEnvironment()
{
    return SceneFilesDetail::FilesState().environment;
}

size_t SceneLandCount()
{
    return SceneFilesDetail::FilesState().lands.size();
}

void ClearSceneFileState()
{
    SceneFilesDetail::eState& state = SceneFilesDetail::FilesState();
    state.kept.clear();
    state.relations.clear();
    state.links.clear();
    state.trailers.clear();
    state.pendingLinks.clear();
    state.pendingTags.clear();
    for (eKeptEntity* entity : state.keptEntities)
    {
        if (FindRegisteredEntity(entity->id) == entity)
            RegisterEntity(entity, false);
        entity->Release();
    }
    state.keptEntities.clear();
    if (eTerritory* terrain = SceneTerrain())
        for (auto& land : state.lands)
            terrain->RemoveLandExtender(land.get());
    state.lands.clear();
    state.azimuth = 0;
    state.mapOrientation = 0;
    state.environment.clear();
    state.camera = eCameraState();
    state.cameraRestored = false;
}

std::vector<eRegisteredEntity*> SceneFileEntities()
{
    std::vector<eRegisteredEntity*> list;
    if (eScene* scene = CurrentScene())
    {
        for (eSceneEntity* entity : scene->Entities())
            if (auto* registered = dynamic_cast<eRegisteredEntity*>(entity))
                if (registered->HasFlag(ENTITY_SAVED_WITH_SCENE) && !registered->HasFlag(ENTITY_MARKED_FOR_DELETION) &&
                    !registered->HasFlag(ENTITY_DELETED))
                    list.push_back(registered);
    }
    else
        for (eKeptEntity* entity : SceneFilesDetail::FilesState().keptEntities)
            list.push_back(entity);
    return list;
}

bool WriteMaskSelects(const eRegisteredEntity* entity, int mask)
{
    if (!entity->HasFlag(ENTITY_SAVED_WITH_SCENE) || entity->HasFlag(ENTITY_MARKED_FOR_DELETION))
        return false;
    return SceneFilesDetail::PhaseSelected(entity->loadPhase, mask);
}

// ---- reading

namespace SceneFilesDetail
{
    // An "Extension" block names a file whose blocks belong to the file that names it. A file that
    // extends itself, directly or through others, would never end: refused at this depth.
    constexpr int kMaxExtensionDepth = 8;

    void ReadBlockList(eSDLReader& reader, int depth);

    void ReadExtension(eSDLReader& reader, int depth)
    {
        const eResourceName name = reader.ReadResourceName();
        if (depth >= kMaxExtensionDepth)
            reader.ReportError("eSceneSerialize", 0, "Extension files nested too deeply - " + name.Path());
        eSDLReader other(reader.ErrorMode());
        other.OpenResource(name);
        ReadBlockList(other, depth + 1);
        other.Close();
        reader.ReadBlockEnd();
    }

    void ReadBlockList(eSDLReader& reader, int depth)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.PushKeywords(SceneFileKeywords());
            reader.ReadBlockStart();
            const eSDLToken& token = reader.NextToken(0);
            if (token.kind != TOKEN_KEYWORD)
            {
                const std::string word = token.Text();
                reader.PopKeywords();
                if (EqualsIgnoringAsciiCase(word, "Extension"))
                {
                    ReadExtension(reader, depth);
                    continue;
                }
                // A block of nobody: nothing the scene keeps.
                KV_WARNING("Unknown scene block \"" + word + "\" skipped");
                reader.SkipBlock(false);
                continue;
            }
            const int32_t keyword = int32_t(token.intValue);
            reader.PopKeywords();
            ReadSceneBlocks(keyword, reader);
        }
    }
}

void ReadSceneFile(const eResourceName& file, const char* signature, const eResourceName& folder)
{
    // Scene files come from maps, downloads and saves: a data error ends this load, not the program.
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    reader.OpenSigned(file, signature);
    struct eFolderScope
    {
        explicit eFolderScope(const std::string& folder) { IO::System::PushFolder(folder); }
        ~eFolderScope() { IO::System::PopFolder(); }
    } folderScope(folder.Path());
    SceneFilesDetail::ReadBlockList(reader, 0);
    reader.Close();
}

void ReadSceneBlocks(int32_t keyword, eSDLReader& reader)
{
    SceneFilesDetail::eState& state = SceneFilesDetail::FilesState();
    switch (keyword)
    {
    case kwEnvironment:
        state.environment = reader.ReadString();
        CallService(eService::ApplyEnvironmentPreset, state.environment.c_str());
        reader.ReadBlockEnd();
        break;
    case kwAzimuth:
        state.azimuth = reader.ReadNumber();
        reader.ReadBlockEnd();
        break;
    case kwMapOrientation:
        state.mapOrientation = reader.ReadInteger();
        reader.ReadBlockEnd();
        break;
    case kwEntity:
    case kwHuman:
    case kwLand:
        ReadSceneEntity(keyword, reader);
        break;
    case kwPlayers:
        ReadScenePlayers(reader);
        reader.ReadBlockEnd();
        break;
    case kwStatistics:
        if (Stats::eCollector* collector = SceneStatsCollector())
        {
            collector->Read(reader);
            reader.ReadBlockEnd();
        }
        else
            reader.SkipBlock(false);
        break;
    case kwLink:
        if (!state.linksEnabled)
        {
            reader.SkipBlock(false);
            break;
        }
        {
            SceneFilesDetail::eLinkRecord link;
            link.entity = reader.ReadUInt32();
            RemapEntityId(link.entity);
            link.target.Read(reader);
            reader.ReadBlockEnd();
            if (link.target.places.size() > 1)
                state.pendingLinks.push_back(std::move(link));
            else
                SceneFilesDetail::ApplyLink(link);
        }
        break;
    case kwLinkTrailer:
        if (!state.linksEnabled)
        {
            reader.SkipBlock(false);
            break;
        }
        {
            uint32_t trailer = reader.ReadUInt32();
            uint32_t host = reader.ReadUInt32();
            RemapEntityId(trailer);
            RemapEntityId(host);
            reader.ReadBlockEnd();
            if (FindRegisteredEntity(trailer) && FindRegisteredEntity(host))
                state.trailers.push_back({trailer, host});
            else
                KV_WARNING("LinkTrailer failed - " + SceneFilesDetail::Hex4(trailer) + " to " + SceneFilesDetail::Hex4(host));
        }
        break;
    case kwTags:
    {
        SceneFilesDetail::eTagRecord record;
        record.tags.Read(reader, false);
        record.target.Read(reader);
        reader.ReadBlockEnd();
        state.pendingTags.push_back(std::move(record));
        break;
    }
    case kwCamera:
    {
        eCameraState camera;
        camera.position = state.camera.position;
        camera.Read(reader);
        reader.ReadBlockEnd();
        state.camera = camera;
        state.cameraRestored = true;
        break;
    }
    case kwInventory:
    case kwSlicer:
    case kwBrain:
    case kwSensor:
        SceneFilesDetail::ReadRelation(keyword, reader);
        break;
    case kwClip:
        Clippers().ReadObsoleteClipBlock(reader);
        reader.ReadBlockEnd();
        break;
    case kwClips:
        Clippers().ReadClipsBlock(reader);
        reader.ReadBlockEnd();
        break;
    case kwClipForAll:
        Clippers().ReadClipForAllBlock(reader);
        reader.ReadBlockEnd();
        break;
    case kwFader:
        SceneFader::Read(reader);
        reader.ReadBlockEnd();
        break;
    case kwTimer:
        MissionTimer().ReadTimer(reader);
        reader.ReadBlockEnd();
        break;
    case kwObjectiveProgress:
        ObjectiveProgress().ReadObjectiveProgress(reader);
        reader.ReadBlockEnd();
        break;
    case kwGameProgress:
        GameProgress().ReadGameProgress(reader);
        reader.ReadBlockEnd();
        break;
    case kwFog:
        FogOfWarState().ReadFog(reader);
        reader.ReadBlockEnd();
        break;
    case kwMessageHistory:
        MessageHistory().Read(reader);
        reader.ReadBlockEnd();
        break;
    case kwUser:
    case kwSubmission:
    case kwTo:
        reader.SkipBlock(false);
        break;
    default:
        if (const auto owner = state.blockOwners.find(keyword); owner != state.blockOwners.end() && owner->second.read)
        {
            owner->second.read(reader, state.loadPhase);
            reader.ReadBlockEnd();
            break;
        }
        // The owners of these blocks come with later subsystems: kept as read.
        SceneFilesDetail::KeepBlock(keyword, reader);
        break;
    }
}

eRegisteredEntity* ReadSceneEntity(int32_t keyword, eSDLReader& reader)
{
    SceneFilesDetail::eState& state = SceneFilesDetail::FilesState();
    eRegisteredEntity* entity = nullptr;
    bool taken = false;
    if (state.entityReader)
    {
        // The entity model answers the blocks it knows; it leaves the others untouched.
        entity = state.entityReader(keyword, reader, taken);
        if (taken)
            LoadingProgress().Update(ProgressText("loading/entities"), 1);
        if (taken && !entity)
            return nullptr;
    }
    if (!entity)
    {
        eKeptEntity* kept = eReferenced::New<eKeptEntity>();
        // Held from the start, so a block refused halfway is released with the scene's other state.
        state.keptEntities.push_back(kept);
        kept->keyword = keyword;
        if (keyword != kwLand)
            kept->definition = eResourceName::Normalized(RemapItemName(reader.ReadString())).Path();
        if (reader.Peek(TOKEN_INTEGER))
            kept->id = reader.ReadUInt32();
        kept->content.ReadRest(reader);
        // The land names its heightmap in a block of its own: {heightmap "file"}.
        const auto& tokens = kept->content.tokens;
        for (size_t i = 0; i + 2 < tokens.size(); ++i)
            if (tokens[i].kind == TOKEN_BLOCK_START && tokens[i + 1].text == "heightmap" && tokens[i + 2].kind == TOKEN_STRING)
                kept->heightmapName = tokens[i + 2].text;
        kept->isGameEntity = true;
        kept->SetFlag(ENTITY_SAVED_WITH_SCENE, true);
        entity = kept;
        LoadingProgress().Update(ProgressText("loading/entities"), 1);
    }
    entity->loadPhase = state.loadPhase;
    entity->SetOrigin(state.loadPhase);
    // A file with more entities than their id range holds is refused, never the program ended. The
    // unregistered entity stays with its reader (kept entities here, the entity model's own list),
    // which lets it go with the refused scene.
    if (const std::string shortage = IdShortage(entity); !shortage.empty())
        reader.ReportError("eSceneSerialize", 0, shortage);
    RegisterEntity(entity, true);
    entity->originLabel = "loaded-" + std::to_string(entity->id) + ".";
    if (auto* kept = dynamic_cast<eKeptEntity*>(entity); kept && !kept->heightmapName.empty())
    {
        auto land = std::make_unique<SceneFilesDetail::eHeightmapLand>();
        land->heightmap.sourceName = kept->heightmapName;
        if (land->heightmap.Load(eResourceName(kept->heightmapName)))
        {
            if (!SceneTerrain())
                CreateSceneTerrain();
            SceneTerrain()->AddLandExtender(land.get());
            state.lands.push_back(std::move(land));
        }
    }
    return entity;
}

eRegisteredEntity* ResolveLinkTarget(const LinkTarget& target, bool placeWanted, int* place)
{
    eRegisteredEntity* current = FindRegisteredEntity(target.root);
    const size_t walked = placeWanted ? (target.places.empty() ? 0 : target.places.size() - 1) : target.places.size();
    for (size_t i = 0; i < walked && current; ++i)
    {
        const int index = current->ScenePlaceIndex(target.places[i]);
        if (index < 0 || index >= current->PlaceCount())
            return nullptr;
        current = current->ScenePlaceOccupant(index);
    }
    if (!current || !placeWanted)
        return current;
    if (target.places.empty())
        return nullptr;
    const int index = current->ScenePlaceIndex(target.places.back());
    if (index < 0 || index >= current->PlaceCount())
        return nullptr;
    if (place)
        *place = index;
    return current;
}

void ResolvePendingLinks()
{
    std::vector<SceneFilesDetail::eLinkRecord> pending;
    pending.swap(SceneFilesDetail::FilesState().pendingLinks);
    for (const SceneFilesDetail::eLinkRecord& link : pending)
        SceneFilesDetail::ApplyLink(link);
}

int ApplyPendingTags(bool warn)
{
    SceneFilesDetail::eState& state = SceneFilesDetail::FilesState();
    int applied = 0;
    std::vector<SceneFilesDetail::eTagRecord> left;
    for (SceneFilesDetail::eTagRecord& record : state.pendingTags)
    {
        if (eRegisteredEntity* entity = ResolveLinkTarget(record.target, false))
        {
            entity->ApplySceneTags(record.tags);
            ++applied;
        }
        else
            left.push_back(std::move(record));
    }
    state.pendingTags.swap(left);
    if (warn && !state.pendingTags.empty())
    {
        KV_WARNING("Not all entities will get their tags");
        state.pendingTags.clear();
    }
    return applied;
}

// ---- writing

void WriteMapBlocks(eSDLWriter& writer)
{
    writer.PushKeywords(SceneFileKeywords());
    for (eRegisteredEntity* entity : SceneFileEntities())
        if (auto* kept = dynamic_cast<eKeptEntity*>(entity); kept && kept->keyword == kwLand)
            SceneFilesDetail::WriteEntityBlock(writer, *kept);
    Clippers().WriteClipsBlock(writer);
    const std::vector<int32_t> order = {kwHaze, kwOcean, kwGlobalTexture};
    for (int32_t keyword : order)
        SceneFilesDetail::WriteKept(writer, keyword, 1);
    SceneFilesDetail::WriteSceneEntities(writer, 1);
    SceneFilesDetail::WriteKept(writer, kwHelpers, 1);
    std::vector<int32_t> named = order;
    named.push_back(kwHelpers);
    SceneFilesDetail::WriteOtherKept(writer, named, 1);
    writer.PopKeywords();
}

void WriteMissionBlocks(eSDLWriter& writer)
{
    SceneFilesDetail::eState& state = SceneFilesDetail::FilesState();
    writer.PushKeywords(SceneFileKeywords());
    // The clock and the common clip belong to a running game only.
    if (Ask(Queries().gameMode))
    {
        SceneFilesDetail::WriteKept(writer, kwQuant, 2);
        Clippers().WriteClipForAllBlock(writer);
    }
    SceneFilesDetail::WriteSceneEntities(writer, 2);
    if (!state.environment.empty())
        writer.WriteKeywordBlock(kwEnvironment).WriteString(state.environment).EndBlock().NewLine();
    if (!(std::fabs(state.azimuth) < 0.00001f))
        writer.WriteKeywordBlock(kwAzimuth).WriteFloat(state.azimuth).EndBlock().NewLine();
    if (state.mapOrientation != 0)
        writer.WriteKeywordBlock(kwMapOrientation).WriteInt32(state.mapOrientation).EndBlock().NewLine();
    if (state.writeMode & 2)
        SceneFilesDetail::WriteRelations(writer, kwSensor, 3);
    SceneFilesDetail::WriteKept(writer, kwHelpers, 2);
    SceneFilesDetail::WriteDroppable(writer, kwPlayers, [&] { WriteScenePlayers(writer); });
    FogOfWarState().WriteFog(writer);
    const std::vector<int32_t> tail = {kwEntityManager, kwCovers, kwSquads};
    for (int32_t keyword : tail)
        SceneFilesDetail::WriteKept(writer, keyword, 2);
    SceneFilesDetail::WriteOtherKept(writer, {kwQuant, kwClipForAll, kwHelpers, kwFog, kwEntityManager, kwCovers, kwSquads, kwPlayers}, 2);
    writer.PopKeywords();
}

void WriteGameBlocks(eSDLWriter& writer)
{
    writer.PushKeywords(SceneFileKeywords());
    writer.WriteKeywordBlock(kwCamera);
    SceneFilesDetail::FilesState().camera.Write(writer);
    writer.EndBlock().NewLine();
    const std::vector<int32_t> head = {kwControl, kwSquads, kwGameProgress, kwTimer, kwObjectiveProgress, kwMusic,
                                       kwCurrentObjective, kwThreads, kwBullets, kwDamages, kwParticleManager, kwMessageHistory};
    for (int32_t keyword : head)
    {
        switch (keyword)
        {
        case kwGameProgress:
            GameProgress().WriteGameProgress(writer);
            break;
        case kwTimer:
            MissionTimer().WriteTimer(writer);
            break;
        case kwObjectiveProgress:
            ObjectiveProgress().WriteObjectiveProgress(writer);
            break;
        case kwMessageHistory:
            if (!MessageHistory().Messages().empty())
                SceneFilesDetail::WriteDroppable(writer, kwMessageHistory, [&] { MessageHistory().Write(writer); });
            break;
        default:
            SceneFilesDetail::WriteKept(writer, keyword, 0);
            break;
        }
    }
    if (Stats::eCollector* collector = SceneStatsCollector())
        SceneFilesDetail::WriteDroppable(writer, kwStatistics, [&] { collector->Write(writer); });
    if (SceneFader::IsActive())
        SceneFilesDetail::WriteDroppable(writer, kwFader, [&] { SceneFader::Write(writer); });
    std::vector<int32_t> named = head;
    named.push_back(kwFader);
    named.push_back(kwCamera);
    SceneFilesDetail::WriteOtherKept(writer, named, 0);
    writer.PopKeywords();
}

void WriteSceneEntityList(eSDLWriter& writer, const std::vector<eRegisteredEntity*>& entities, int mask)
{
    std::set<uint32_t> ids;
    for (const eRegisteredEntity* entity : entities)
        ids.insert(entity->id);
    SceneFilesDetail::onlyIds = &ids;
    struct eReset
    {
        ~eReset() { SceneFilesDetail::onlyIds = nullptr; }
    } reset;
    writer.PushKeywords(SceneFileKeywords());
    SceneFilesDetail::WriteSceneEntities(writer, mask, &entities);
    writer.PopKeywords();
}

void ReadSceneBlockList(eSDLReader& reader)
{
    SceneFilesDetail::ReadBlockList(reader, 0);
}

// ---- the scene's services

void InstallSceneFileServices()
{
    InstallCameraServices();
    SetServiceHook(eService::ClearRegistrators, [](const char*) { ClearRemapTables(); });
    SetServiceHook(eService::CreateTerritory, [](const char*) { CreateSceneTerrain(); });
    SetServiceHook(eService::ReleaseTerritory, [](const char*) { ReleaseSceneTerrain(); });
    SetServiceHook(eService::InitScenePlayers, [](const char*) { InitScenePlayers(); });
    SetServiceHook(eService::ResetLocalPlayer, [](const char*) { ResetCurrentPlayer(); });
    SetServiceHook(eService::RegistratorsStep, [](const char*) { TickIdPools(); });
    SetServiceHook(eService::ResolveEntityLinks, [](const char*) {
        ResolvePendingLinks();
        UpdateAllyDamage();
    });
    SetServiceHook(eService::TagEntitiesSecondPass, [](const char*) { ApplyPendingTags(true); });
    SetServiceHook(eService::PostStatistics, [](const char* kind) {
        StatsEvent event(kind ? std::atoi(kind) : 0);
        StatsEvent::Post(event);
    });
    SetServiceHook(eService::ReloadInteractionTables, [](const char*) {
        ClearTerrainTypes();
        LoadTerrainTypes();
    });
    SetServiceHook(eService::ClearInteractionTables, [](const char*) { ClearTerrainTypes(); });
}
}
