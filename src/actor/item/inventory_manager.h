#pragma once
// The inventory manager: the extender ("inventory") that gives a game entity its named holders,
// at most one grid box and the inventory operations running on it. It sits in fixed extender
// slot 2; entities without one are answered by a shared default manager with no holders, no box
// and no entity, so callers never meet a missing manager.
//
// Simulation thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "entity/extender.h"
#include "text/tag.h"

class eGameEntity;
class eSDLWriter;
class eStuff;

namespace Actor
{
    namespace Weapon
    {
        class ePlace;
    }
}

namespace Inventory
{
    class eBox;
    class eHolder;

    // A chained inventory operation as the manager steps it (the operations themselves come
    // later); stepped until it reports that it finished.
    class eOperation
    {
    public:
        virtual ~eOperation() = default;
        // True when finished.
        virtual bool Step() = 0;
        virtual void Cancel() {}
        virtual bool IsExclusive() const { return false; }
        virtual void OnNotify(int32_t value) {}
        virtual eOperation* Leaf() { return this; }
        virtual eOperation* FindById(int32_t stepId) { return stepId == id ? this : nullptr; }
        int32_t TransferId() const { return id; }

        int32_t id = -1;
    };

    class eManager : public Entity::eExtender
    {
    public:
        static constexpr int32_t kSlot = 2;

        eManager();
        ~eManager() override;

        void OnAttach() override;
        int32_t DirectIndex() const override { return kSlot; }
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        void OnEvent(const Entity::eExtenderEventRecord& record) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        void Sync(eSyncer& syncer) const override;

        eHolder* FindHolder(const eTag& holderName) const;
        int32_t AddOperation(std::unique_ptr<eOperation> operation);
        void UpdateOperations();
        void CancelOperation(int32_t operationId);
        void StopAllOperations();
        bool IsOperationDone(int32_t operationId) const;
        eOperation* FindOperation(int32_t operationId, int32_t stepId) const;
        void NotifyOperations(int32_t value);
        void ClearBox();

        const std::vector<eHolder*>& Holders() const { return holders; }
        eBox* Box() const { return box; }
        bool IsDefined() const { return defined; }
        size_t OperationCount() const { return operations.size(); }

        // The stuff a soldier last put away to free his hands, which he takes up again; kept here
        // until the soldier keeps it himself.
        eStuff* lastItem = nullptr;

        static eManager& Default();

    private:
        std::vector<eHolder*> holders;   // one count each
        eBox* box = nullptr;             // one count
        std::vector<std::unique_ptr<eOperation>> operations;
        int32_t nextId = 0;
        bool defined = false;
    };
}

Inventory::eManager& GetInventoryManager(const eGameEntity* entity);
Inventory::eBox* GetInventoryBox(const eGameEntity* entity);
Inventory::eHolder* GetHolder(const eGameEntity* entity, const eTag& holderName);
Inventory::eHolder* GetPlaceHolder(const Actor::Weapon::ePlace* place);
Inventory::eHolder* GetLeftHandHolder(const eGameEntity* entity);
Inventory::eHolder* GetRightHandHolder(const eGameEntity* entity);
eStuff* GetRightHandStuff(const eGameEntity* entity);
eGameEntity* GetRightHandEntity(const eGameEntity* entity);
bool IsRightHandReserved(const eGameEntity* entity);
bool HasHandCarriedItem(const eGameEntity* entity);
bool HasInventoryItem(const eGameEntity* entity, const eTags& tags);
void CancelInventoryOperation(eGameEntity* entity, int32_t operationId);
bool IsInventoryOperationDone(const eGameEntity* entity, int32_t operationId);
void NotifyInventoryOperations(eGameEntity* entity, int32_t value);
