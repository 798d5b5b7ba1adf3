#include "entity/entity_raw.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/main_thread.h"
#include "base/task_thread.h"
#include "data/sdl_reader.h"
#include "entity/entity.h"
#include "entity/entity_network.h"
#include "data/engine_start.h"
#include "io/repository.h"
#include "scene/scene.h"
#include "text/format.h"

#include <strings.h>

namespace EntityRawDetail
{
    Entity::eTypeRecord* types = nullptr;

    struct eRecord
    {
        eResourceName path;
        eEntity* prototype = nullptr;
    };

    std::map<std::string, eRecord>& Index()
    {
        static std::map<std::string, eRecord> index;
        return index;
    }

    // Guards the index, its prototypes and the reading list. Recursive: reading a definition looks
    // up the definitions it names ("SkeletonSrc") on the same thread. Another thread that wants a
    // prototype waits until the one being read is finished, so a definition is read once.
    std::recursive_mutex& CacheLock()
    {
        static std::recursive_mutex lock;
        return lock;
    }

    bool loadingRaw = false;
    // Names whose definition is being read: a definition that reaches itself again (through
    // "SkeletonSrc" or a chain of them) would otherwise read itself without end.
    std::vector<std::string> reading;

    void DropPrototype(eRecord& record)
    {
        if (!record.prototype)
            return;
        record.prototype->Destroy();
        record.prototype->Release();
        record.prototype = nullptr;
    }

    eEntity* CreatePlain() { return eReferenced::New<eEntity>(); }
    Entity::eTypeRegistration entityType("entity", &CreatePlain);
}

namespace Entity
{
    eTypeRecord* RegisterEntityType(eTypeRecord* record)
    {
        record->next = EntityRawDetail::types;
        EntityRawDetail::types = record;
        return record;
    }

    const eTypeRecord* FindEntityType(const std::string& name)
    {
        for (const eTypeRecord* at = EntityRawDetail::types; at; at = at->next)
            if (strcasecmp(at->name, name.c_str()) == 0)
                return at;
        return nullptr;
    }

    eTypeRegistration::eTypeRegistration(const char* name, eEntity* (*create)())
    {
        record.name = name;
        record.create = create;
        RegisterEntityType(&record);
    }
}

void IndexDefinitions()
{
    std::lock_guard<std::recursive_mutex> guard(EntityRawDetail::CacheLock());
    auto& index = EntityRawDetail::Index();
    for (auto& entry : index)
        EntityRawDetail::DropPrototype(entry.second);
    index.clear();
    for (IO::Repository::eEnumerator e(eResourceName("/entity/"), ".def"); e.Found(); e.Next())
        AddDefinition(e.Name());
}

void AddDefinition(const eResourceName& path)
{
    std::lock_guard<std::recursive_mutex> guard(EntityRawDetail::CacheLock());
    const std::string name = path.Part(eResourceName::Title).Path();
    auto& index = EntityRawDetail::Index();
    if (index.count(name))
    {
        WarningString(eReportPlace{"eEntityRaw", 0}, eFormat("Entity redefinition: %1%").Arg(name).Text());
        return;
    }
    index[name] = EntityRawDetail::eRecord{path, nullptr};
}

const eResourceName* FindDefinitionPath(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> guard(EntityRawDetail::CacheLock());
    auto& index = EntityRawDetail::Index();
    auto it = index.find(name);
    return it == index.end() ? nullptr : &it->second.path;
}

size_t DefinitionCount()
{
    std::lock_guard<std::recursive_mutex> guard(EntityRawDetail::CacheLock());
    return EntityRawDetail::Index().size();
}

eEntity* ReadDefinition(eSDLReader& reader, const std::string& name)
{
    reader.ReadBlockStart();
    std::string type = reader.ReadIdentifier(false);
    if (reader.Peek(TOKEN_IDENTIFIER))
        type = reader.ReadIdentifier(true);
    const Entity::eTypeRecord* record = Entity::FindEntityType(type);
    if (!record)
        reader.ReportError("eEntityRaw", 0, "unknown entity type");
    eEntity* entity = record->create();
    entity->resourceId = eResourceName(name);
    entity->BeforeRead();
    entity->Notify({eEntity::NOTIFY_BEFORE_READ, 0, 0});
    ReadEntityBlocks(entity, reader);
    entity->Notify({eEntity::NOTIFY_AFTER_READ, 0, 0});
    return entity;
}

void ReadEntityBlocks(eEntity* entity, eSDLReader& reader)
{
    try
    {
        entity->Read(reader);
        reader.ReadBlockEnd();
    }
    catch (...)
    {
        entity->Release();
        throw;
    }
}

eEntity* LoadRawEntity(const std::string& name)
{
    if (name.empty())
        return nullptr;
    Core::eScope scope("entity:raw");
    std::lock_guard<std::recursive_mutex> guard(EntityRawDetail::CacheLock());
    auto& index = EntityRawDetail::Index();
    auto it = index.find(name);
    if (it == index.end())
        return nullptr;
    if (EntityRawDetail::loadingRaw)
        WarningString(eReportPlace{"eEntityRaw", 0}, eFormat("Loading raw entity in parallel threads : \"%1%\"").Arg(name).Text());
    const bool nested = EntityRawDetail::loadingRaw;
    EntityRawDetail::loadingRaw = true;
    EntityRawDetail::eRecord& record = it->second;
    auto& reading = EntityRawDetail::reading;
    if (!record.prototype && std::find(reading.begin(), reading.end(), name) != reading.end())
    {
        EntityRawDetail::loadingRaw = nested;
        WarningString(eReportPlace{"eEntityRaw", 0}, eFormat("Entity definition %1% refers to itself").Arg(record.path.Path()).Text());
        return nullptr;
    }
    if (!record.prototype)
    {
        const Scene::eSceneQueries& queries = Scene::Queries();
        if (queries.gameMode && queries.gameMode() && Entity::IsMultiplayerStarted() && Core::InFrameRwPhase() &&
            !Core::IsQuantThread())
            WarningString(eReportPlace{"eEntityRaw", 0}, eFormat("Loading raw entity outside quant : \"%1%\"").Arg(name).Text());
        // Our own definitions stop the program on a data error; those of mods and downloads are
        // outside input: their errors are reported and the definition is left out.
        const eResourceName path = record.path;
        const bool shipped = EngineStart::IsGameOrUserResource(path.Path());
        eSDLReader reader(shipped ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
        reading.push_back(name);
        try
        {
            reader.OpenResource(path);
            eEntity* prototype = ReadDefinition(reader, name);
            try
            {
                // Text after the definition's block is an error of the file too.
                reader.Close();
            }
            catch (...)
            {
                prototype->Release();
                throw;
            }
            reading.pop_back();
            // The index may have been rebuilt by a nested lookup; find the record again.
            auto again = index.find(name);
            if (again != index.end() && !again->second.prototype)
                again->second.prototype = prototype;
            else
                prototype->Release();
        }
        catch (const eSDLError& error)
        {
            reading.pop_back();
            EntityRawDetail::loadingRaw = nested;
            WarningString(eReportPlace{"eEntityRaw", 0},
                          eFormat("Entity definition %1% left out: %2%").Arg(path.Path()).Arg(error.what()).Text());
            return nullptr;
        }
        catch (...)
        {
            reading.pop_back();
            EntityRawDetail::loadingRaw = nested;
            throw;
        }
    }
    EntityRawDetail::loadingRaw = nested;
    auto found = index.find(name);
    return found == index.end() ? nullptr : found->second.prototype;
}

void UnloadRawEntity(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> guard(EntityRawDetail::CacheLock());
    auto& index = EntityRawDetail::Index();
    auto it = index.find(name);
    if (it != index.end())
        EntityRawDetail::DropPrototype(it->second);
}

void ReleaseRawEntities(bool dropIndex)
{
    std::lock_guard<std::recursive_mutex> guard(EntityRawDetail::CacheLock());
    auto& index = EntityRawDetail::Index();
    for (auto& entry : index)
        EntityRawDetail::DropPrototype(entry.second);
    if (dropIndex)
        index.clear();
}

void ClearRawEntities()
{
    ReleaseRawEntities(true);
}
