#include "actor/item/inventory_manager.h"

#include <algorithm>

#include "actor/actor.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_location.h"
#include "actor/item/stuff.h"
#include "actor/weapon/weapon_place.h"
#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/game_entity.h"
#include "entity/extender.h"

namespace InventoryManagerDetail
{
    Entity::eExtender* CreateManager() { return eReferenced::New<Inventory::eManager>(); }

    Entity::eExtenderRegistration registration("inventory", &CreateManager);

    // A definition with more holders than this is a mod gone wrong.
    constexpr size_t kMaxHolders = 64;
}

namespace Inventory
{
    eManager::eManager()
    {
        name = eTag("inventory");
        Subscribe(Entity::EE_PLACED, true);
        Subscribe(Entity::EE_DESTROY, true);
    }

    eManager::~eManager()
    {
        StopAllOperations();
        // The entity is going: nobody is told of the items leaving, and the items leave their
        // holders before the holders go.
        for (eHolder* holder : holders)
            holder->owner = nullptr;
        if (box)
        {
            box->owner = nullptr;
            box->Release();
        }
        for (eHolder* holder : holders)
            holder->Release();
    }

    eManager& eManager::Default()
    {
        static eManager* shared = eReferenced::New<eManager>();
        return *shared;
    }

    void eManager::Read(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.ReadIdentifier(true);
            defined = true;
            if (word == "box")
            {
                if (!box)
                {
                    box = eReferenced::New<eBox>();
                    box->owner = owner;
                }
                box->Read(reader);
            }
            else
            {
                const eTag holderName(reader.Peek(TOKEN_STRING) ? reader.ReadString() : word);
                eHolder* holder = FindHolder(holderName);
                if (!holder)
                {
                    if (holders.size() >= InventoryManagerDetail::kMaxHolders)
                        reader.ReportError("eInventoryManager", 0, "too many holders");
                    holder = CreateHolder(word.c_str(), reader);
                    holder->owner = owner;
                    holder->name = holderName;
                    holders.push_back(holder);
                }
                holder->Read(reader);
            }
            reader.ReadBlockEnd();
        }
    }

    void eManager::Write(eSDLWriter& writer, const eResource* prototypeResource)
    {
        const auto* prototype = dynamic_cast<const eManager*>(prototypeResource);
        if (box)
        {
            writer.BeginBlock().WriteWord("box");
            box->Write(writer, prototype ? prototype->box : nullptr);
            writer.EndBlock().NewLine();
        }
        for (const eHolder* holder : holders)
        {
            const char* type = holder->TypeWord() ? holder->TypeWord() : "";
            writer.BeginBlock().WriteWord(type);
            if (!holder->name.IsText(type))
                writer.WriteString(holder->name.ToString());
            writer.EndBlock().NewLine();
        }
    }

    eResource* eManager::CreateSameClass() const { return eReferenced::New<eManager>(); }

    void eManager::CopyFrom(const eResource& source, uint32_t mode)
    {
        Entity::eExtender::CopyFrom(source, mode);
        const auto* other = dynamic_cast<const eManager*>(&source);
        if (!other)
            return;
        defined = other->defined;
        for (eHolder* holder : other->holders)
        {
            auto* copy = static_cast<eHolder*>(holder->Instantiate(2));
            copy->owner = owner;
            holders.push_back(copy);
        }
        if (other->box)
        {
            box = static_cast<eBox*>(other->box->Instantiate(2));
            box->owner = owner;
        }
    }

    void eManager::OnAttach()
    {
        for (eHolder* holder : holders)
            if (holder->owner != owner)
            {
                holder->owner = owner;
                holder->OnOwnerChanged();
            }
        if (box)
            box->owner = owner;
    }

    void eManager::OnEvent(const Entity::eExtenderEventRecord& record)
    {
        switch (record.id)
        {
        case Entity::EE_PLACED:
            for (eHolder* holder : holders)
                holder->Refresh();
            if (box)
                box->RebindHolders();
            break;
        case Entity::EE_DESTROY:
            StopAllOperations();
            ClearBox();
            break;
        case Entity::EE_UPDATE: UpdateOperations(); break;
        default: break;
        }
    }

    void eManager::Sync(eSyncer& syncer) const
    {
        const int32_t level = Entity::SyncLevel();
        if (level < 0 || level == 1)
            return;
        if (box)
            box->Sync(syncer);
    }

    eHolder* eManager::FindHolder(const eTag& holderName) const
    {
        for (eHolder* holder : holders)
            if (holder->name == holderName)
                return holder;
        return nullptr;
    }

    int32_t eManager::AddOperation(std::unique_ptr<eOperation> operation)
    {
        if (!operation)
            return -1;
        if (!owner)
        {
            operation->Step();
            return -1;
        }
        operation->id = nextId++;
        const int32_t id = operation->id;
        operations.push_back(std::move(operation));
        SetUpdate(true);
        return id;
    }

    void eManager::UpdateOperations()
    {
        bool emptied = false;
        for (size_t i = 0; i < operations.size(); ++i)
        {
            if (!operations[i])
                continue;
            const bool exclusive = operations[i]->IsExclusive();
            if (operations[i]->Step())
            {
                operations[i].reset();
                emptied = true;
            }
            if (exclusive)
                break;
        }
        if (emptied)
            std::erase_if(operations, [](const std::unique_ptr<eOperation>& op) { return !op; });
        if (operations.empty())
            SetUpdate(false);
    }

    void eManager::CancelOperation(int32_t operationId)
    {
        for (auto it = operations.begin(); it != operations.end(); ++it)
            if (*it && (*it)->id == operationId)
            {
                std::unique_ptr<eOperation> gone = std::move(*it);
                operations.erase(it);
                gone->Cancel();
                return;
            }
    }

    void eManager::StopAllOperations()
    {
        std::vector<std::unique_ptr<eOperation>> gone;
        gone.swap(operations);
        for (auto& op : gone)
            if (op)
                op->Cancel();
    }

    bool eManager::IsOperationDone(int32_t operationId) const
    {
        return std::none_of(operations.begin(), operations.end(),
                            [operationId](const std::unique_ptr<eOperation>& op) { return op && op->id == operationId; });
    }

    eOperation* eManager::FindOperation(int32_t operationId, int32_t stepId) const
    {
        for (const auto& op : operations)
            if (op && op->TransferId() == operationId)
                return op->FindById(stepId);
        return nullptr;
    }

    void eManager::NotifyOperations(int32_t value)
    {
        for (size_t i = 0; i < operations.size(); ++i)
        {
            if (!operations[i])
                continue;
            const bool exclusive = operations[i]->IsExclusive();
            if (eOperation* leaf = operations[i]->Leaf())
                leaf->OnNotify(value);
            if (exclusive)
                break;
        }
    }

    void eManager::ClearBox()
    {
        if (box)
            box->Clear();
    }
}

Inventory::eManager& GetInventoryManager(const eGameEntity* entity)
{
    if (entity)
        if (Entity::eExtender* fixed = entity->extenders->direct[Inventory::eManager::kSlot])
            if (auto* manager = dynamic_cast<Inventory::eManager*>(fixed))
                return *manager;
    return Inventory::eManager::Default();
}

Inventory::eBox* GetInventoryBox(const eGameEntity* entity) { return GetInventoryManager(entity).Box(); }

Inventory::eHolder* GetHolder(const eGameEntity* entity, const eTag& holderName)
{
    return GetInventoryManager(entity).FindHolder(holderName);
}

Inventory::eHolder* GetPlaceHolder(const Actor::Weapon::ePlace* place)
{
    return place ? GetHolder(place->Owner(), place->name) : nullptr;
}

Inventory::eHolder* GetLeftHandHolder(const eGameEntity* entity) { return GetHolder(entity, eTag("hand_left")); }

Inventory::eHolder* GetRightHandHolder(const eGameEntity* entity) { return GetHolder(entity, eTag("hand_right")); }

eStuff* GetRightHandStuff(const eGameEntity* entity)
{
    const Inventory::eHolder* right = GetRightHandHolder(entity);
    const Inventory::eItem* item = right ? right->Item() : nullptr;
    return item && !item->StuffObject().IsEmpty() ? item->Stuff() : nullptr;
}

eGameEntity* GetRightHandEntity(const eGameEntity* entity)
{
    const Inventory::eHolder* right = GetRightHandHolder(entity);
    const Inventory::eItem* item = right ? right->Item() : nullptr;
    return item ? item->Entity() : nullptr;
}

bool IsRightHandReserved(const eGameEntity* entity)
{
    const Inventory::eHolder* right = GetRightHandHolder(entity);
    return right && right->IsBusy();
}

bool HasHandCarriedItem(const eGameEntity* entity)
{
    const eStuff* stuff = GetRightHandStuff(entity);
    if (!stuff)
        return false;
    static const eTags carried("itemin2hands itemin1hand human", ' ');
    return stuff->allTags.ContainsAny(carried);
}

bool HasInventoryItem(const eGameEntity* entity, const eTags& tags)
{
    Inventory::eBox* box = GetInventoryBox(entity);
    if (!box)
        return false;
    Inventory::eLocation walk = Inventory::eLocation::OfBox(*box);
    return walk.NextMatching(tags, 0, nullptr);
}

void CancelInventoryOperation(eGameEntity* entity, int32_t operationId)
{
    if (entity)
        GetInventoryManager(entity).CancelOperation(operationId);
}

bool IsInventoryOperationDone(const eGameEntity* entity, int32_t operationId)
{
    return GetInventoryManager(entity).IsOperationDone(operationId);
}

void NotifyInventoryOperations(eGameEntity* entity, int32_t value) { GetInventoryManager(entity).NotifyOperations(value); }
