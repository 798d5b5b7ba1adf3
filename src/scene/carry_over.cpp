#include "scene/carry_over.h"

#include "core/report.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/mount.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "scene/mission_records.h"
#include "scene/registered_entity.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/scene_files.h"
#include "text/format.h"

#include <algorithm>
#include <filesystem>

namespace Scene
{
namespace CarryOverDetail
{
    // Crew of crew of crew ...: a link chain deeper than this is a broken entity model, not a unit.
    constexpr int32_t kMaxLinkDepth = 64;
    // A carry-over file holds a few slots of a few dozen units.
    constexpr uint64_t kMaxFileBytes = 64u << 20;

    const eTag kNoCarryOver("no_carryover");

    void Warn(const std::string& text)
    {
        KV_WARNING(text);
    }

    // A name that stays one folder level: no separators, no "..", nothing empty.
    bool SafeName(const std::string& name)
    {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
               name.find('\\') == std::string::npos && name.find(':') == std::string::npos &&
               std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    }

    std::vector<eRegisteredEntity*> Linked(eRegisteredEntity& entity)
    {
        if (CarryOverHooks().linkedEntities)
            return CarryOverHooks().linkedEntities(entity);
        std::vector<eRegisteredEntity*> linked;
        for (int32_t place = 0; place < entity.PlaceCount(); ++place)
            if (eRegisteredEntity* occupant = entity.ScenePlaceOccupant(place))
                linked.push_back(occupant);
        return linked;
    }

    // Writes through "<file>.new" and a rename: a failure leaves the old file as it was.
    bool WriteFile(const eResourceName& file, const std::string& content)
    {
        const eResourceName target = IO::System::ResolvePath(file);
        const eResourceName temp = IO::System::ResolvePath(file + ".new");
        if (target.empty() || temp.empty())
            return false;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(target.Path()).parent_path(), error);
        {
            std::unique_ptr<IO::eStream> stream(OpenResourceStream(file + ".new", IO_WRITE | IO_CREATE | IO_TRUNCATE | IO_QUIET));
            if (!stream || stream->Failed())
                return false;
            stream->Write(content.data(), uint32_t(content.size()));
            stream->Flush();
            if (stream->Failed())
            {
                stream.reset();
                std::filesystem::remove(temp.Path(), error);
                IO::Repository::Remove(file + ".new");
                return false;
            }
        }
        std::filesystem::rename(temp.Path(), target.Path(), error);
        IO::Repository::Remove(file + ".new");
        if (error)
        {
            std::filesystem::remove(temp.Path(), error);
            return false;
        }
        IO::Repository::AddPath(target, IO::Repository::MakeKey(file));
        return true;
    }

    // The size on disk: the repository keeps sizes in 32 bits, which a file beyond 4 GiB wraps to
    // a small one (and one beyond 2 GiB to a negative one).
    uint64_t FileBytes(const eResourceName& file)
    {
        const eResourceName disk = IO::System::ResolvePath(file);
        std::error_code error;
        if (!disk.empty())
            if (const uintmax_t bytes = std::filesystem::file_size(disk.Path(), error); !error)
                return uint64_t(bytes);
        const int32_t size = IO::Repository::GetSize(file);
        return size < 0 ? UINT64_MAX : uint64_t(size);
    }

    // The whole file must be blocks of {"name" ...}: checked before anything is spawned from it.
    bool CheckFile(const eResourceName& file)
    {
        eSDLReader reader;
        reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenResource(file);
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                reader.ReadString();
                reader.SkipBlock(false);
            }
            if (!reader.Peek(TOKEN_END))
                reader.ReportError("eCarryOver", __LINE__, "a carry-over file holds only slot blocks");
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(std::string("Carry over : broken file : ") + error.what());
            return false;
        }
        return true;
    }

    void FinishLoaded(const std::vector<eRegisteredEntity*>& loaded, const eTag& slotName)
    {
        std::vector<eSceneEntity*> spawn(loaded.begin(), loaded.end());
        for (eRegisteredEntity* entity : loaded)
            if (CarryOverHooks().setInactive)
                CarryOverHooks().setInactive(*entity, true);
        ApplyPendingTags(false);
        if (eScene* scene = CurrentScene())
            scene->SpawnSceneEntities(spawn);
        ResolvePendingLinks();
        ApplyPendingTags(true);
        const eTag slotTag("slot_" + slotName.ToString());
        for (eRegisteredEntity* entity : loaded)
        {
            if (!entity->isGameEntity)
            {
                Warn("Carry over : non - game_entity object");
                continue;
            }
            if (entity->LinkRoot() != entity)
                continue;
            if (CarryOverHooks().setInactiveSynced)
                CarryOverHooks().setInactiveSynced(*entity, true);
            eTags tags = entity->SceneTags();
            if (!tags.Contains(slotTag))
            {
                tags.ParseToken(slotTag.ToString());
                entity->ApplySceneTags(tags);
            }
        }
    }
}

eCarryOverHooks& CarryOverHooks()
{
    static eCarryOverHooks hooks;
    return hooks;
}

eResourceName CarryOverFileName(const eMissionLocation& location)
{
    const std::string user = CarryOverHooks().currentUser ? CarryOverHooks().currentUser() : std::string();
    if (!CarryOverDetail::SafeName(user))
        return {};
    std::vector<std::string> names;
    for (const eMissionLocation* at = &location; at && at->name.ToString() != "root"; at = at->parent)
    {
        if (!CarryOverDetail::SafeName(at->name.ToString()) || names.size() >= 64)
            return {};
        names.push_back(at->name.ToString());
    }
    // A location named like the root would name the carry-over folder itself as the file.
    if (names.empty())
        return {};
    std::string path = "@/profiles/" + user + "/carryover";
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        path += "/" + *name;
    return eResourceName::Normalized(path);
}

eCarryOverStorage::eCarryOverStorage()
{
    Subscribe(Events::Scene::cmSceneDone::kId);
    Subscribe(Events::Scene::cmGameOver::kId);
}

eCarryOverStorage::~eCarryOverStorage() = default;

void eCarryOverStorage::OnEvent(eEvent& event)
{
    if (event.id == Events::Scene::cmGameOver::kId)
    {
        if (auto* over = EventAs<Events::Scene::cmGameOver>(event); over && over->Get<0>())
            WriteSlots();
        ClearSlots();
    }
    else if (event.id == Events::Scene::cmSceneDone::kId)
        ClearSlots();
}

void eCarryOverStorage::Collect(std::vector<eRegisteredEntity*>& list, eRegisteredEntity* entity, int32_t depth)
{
    if (!entity || depth > CarryOverDetail::kMaxLinkDepth || entity->SceneTags().Contains(CarryOverDetail::kNoCarryOver))
        return;
    if (std::find(list.begin(), list.end(), entity) != list.end())
        return;
    list.push_back(entity);
    for (eRegisteredEntity* linked : CarryOverDetail::Linked(*entity))
        Collect(list, linked, depth + 1);
}

void eCarryOverStorage::CollectEntities(std::vector<eRegisteredEntity*>& list, const std::vector<eRegisteredEntity*>& entities)
{
    for (eRegisteredEntity* entity : entities)
        Collect(list, entity, 0);
}

void eCarryOverStorage::StoreSlot(const eTag& slotName, const std::vector<eRegisteredEntity*>& entities)
{
    if (entities.empty())
    {
        CarryOverDetail::Warn(eFormat("Carry over : no entities in slot \"%1%\"").Arg(slotName.ToString()).Text());
        return;
    }
    for (const eSlot& slot : slots)
        if (slot.name == slotName)
        {
            CarryOverDetail::Warn(eFormat("Carry over : slot \"%1%\" already filled").Arg(slotName.ToString()).Text());
            return;
        }
    auto content = std::make_unique<IO::eMemoryStream>(256);
    {
        eSDLWriter writer(*content);
        writer.BeginBlock().WriteString(slotName.ToString()).NewLine();
        std::vector<eRegisteredEntity*> collected;
        CollectEntities(collected, entities);
        WriteSceneEntityList(writer, collected, 2);
        writer.EndBlock().NewLine();
        writer.Close();
    }
    slots.push_back({slotName, std::move(content)});
}

bool eCarryOverStorage::WriteSlots()
{
    if (slots.empty())
        return false;
    const eMissionLocation* location = CarryOverHooks().currentLocation ? CarryOverHooks().currentLocation() : nullptr;
    if (!location || !location->parent)
    {
        CarryOverDetail::Warn("Carry over : can't store slots");
        return false;
    }
    const eResourceName file = CarryOverFileName(*location);
    if (file.empty())
    {
        CarryOverDetail::Warn("Carry over : can't store slots");
        return false;
    }
    std::string content;
    for (const eSlot& slot : slots)
        content += slot.content->Content();
    if (!CarryOverDetail::WriteFile(file, content))
    {
        KV_WARNING("Carry over : slots not written to " + file.Path() + "; the file keeps what it had");
        return false;
    }
    return true;
}

void eCarryOverStorage::LoadSlot(const eTag& slotName)
{
    const eMissionLocation* location = CarryOverHooks().currentLocation ? CarryOverHooks().currentLocation() : nullptr;
    if (!location || !location->parent)
    {
        CarryOverDetail::Warn("Carry over : invalid mission location");
        return;
    }
    const auto& siblings = location->parent->children;
    const auto at = std::find(siblings.begin(), siblings.end(), location);
    if (at == siblings.begin() || at == siblings.end())
    {
        CarryOverDetail::Warn("Carry over : can't load slots for first mission in campaign");
        return;
    }
    const eMissionLocation* previous = *(at - 1);
    const eResourceName file = previous ? CarryOverFileName(*previous) : eResourceName();
    if (!file.empty() && !IO::Repository::Exists(file))
    {
        // Written by an earlier run of the program: on disk, not yet listed by the repository.
        const eResourceName disk = IO::System::ResolvePath(file);
        std::error_code error;
        if (!disk.empty() && std::filesystem::is_regular_file(disk.Path(), error))
            IO::Repository::AddPath(disk, IO::Repository::MakeKey(file));
    }
    if (file.empty() || !IO::Repository::Exists(file))
    {
        CarryOverDetail::Warn(eFormat("Carry over : can't load slots for mission : \"%1%\"").Arg(previous ? previous->name.ToString() : std::string()).Text());
        return;
    }
    if (CarryOverDetail::FileBytes(file) > CarryOverDetail::kMaxFileBytes)
    {
        KV_WARNING("Carry over : file too large : " + file.Path());
        return;
    }
    if (!CarryOverDetail::CheckFile(file))
        return;
    eScene* scene = CurrentScene();
    eSDLReader reader;
    reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.OpenResource(file);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (eTag(reader.ReadString()) != slotName || !scene)
            {
                reader.SkipBlock(false);
                continue;
            }
            const size_t before = scene->Entities().size();
            std::vector<eRegisteredEntity*> loaded;
            try
            {
                ReadSceneBlockList(reader);
            }
            catch (...)
            {
                // What was spawned before the error still enters inactive and tagged.
                for (size_t i = before; i < scene->Entities().size(); ++i)
                    if (auto* entity = dynamic_cast<eRegisteredEntity*>(scene->Entities()[i]))
                        loaded.push_back(entity);
                CarryOverDetail::FinishLoaded(loaded, slotName);
                throw;
            }
            for (size_t i = before; i < scene->Entities().size(); ++i)
                if (auto* entity = dynamic_cast<eRegisteredEntity*>(scene->Entities()[i]))
                    loaded.push_back(entity);
            CarryOverDetail::FinishLoaded(loaded, slotName);
            reader.ReadBlockEnd();
        }
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        KV_WARNING(std::string("Carry over : broken file : ") + error.what());
    }
}

void eCarryOverStorage::ClearSlots()
{
    slots.clear();
}

eCarryOverStorage& CarryOverStorage()
{
    static eCarryOverStorage storage;
    return storage;
}

void StoreUnits(const eTag& slotName, const std::vector<eRegisteredEntity*>& entities)
{
    if (!SceneIsMultiplayer())
        CarryOverStorage().StoreSlot(slotName, entities);
}

void LoadUnits(const eTag& slotName)
{
    if (!SceneIsMultiplayer())
        CarryOverStorage().LoadSlot(slotName);
}
}
