#pragma once
// The heritage extender: a parent entity that knows its children without owning their lifetime
// (a human and the medic tent it carries). The parent keeps a weak link to each child and, per
// child, which of its own extender events go on to which named extenders of that child.
//
// A save keeps only the children's registered ids; after loading, the parent tells each child
// that it has a parent again (notification 2 with the parent), and the child rebuilds its own
// forwarding table. Runs on the thread that runs the owner's extender events; no locks of its own.

#include <cstdint>
#include <map>
#include <vector>

#include "core/soft_link.h"
#include "entity/game_entity.h"

namespace Entity
{
    class eHeritageExtender : public eExtender
    {
    public:
        // Registered ids a save may name for one parent; more is a broken or hostile file.
        static constexpr size_t kMaxSavedChildren = 4096;

        eHeritageExtender();
        bool IsFixed() const override { return false; }
        void OnEvent(const eExtenderEventRecord& record) override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;

        // A child is known once, by its registered id.
        void AddChild(eGameEntity* child);
        // The parent's extender event `record.id` also reaches the child's extender of that name.
        // Nothing for an entity that is not a child.
        void AddForward(const eExtenderEventRecord& record, eGameEntity* child, const eTag& extenderName);
        // The first child whose definition carries the tag.
        eGameEntity* FindChildWithGenericTag(const eTag& tag);

        size_t ChildCount() const { return children.size(); }
        const std::vector<uint32_t>& PendingIds() const { return pendingIds; }

    private:
        struct eForward
        {
            eExtenderEventRecord record;   // as given when the entry was made; only the id is compared
            std::vector<eTag> extenders;
        };
        struct eChild
        {
            Core::SoftLink<eGameEntity> link;
            std::map<uint32_t, eForward> forwards;
        };

        // The first live child that matches, dropping the records of destroyed children passed on
        // the way.
        template <class Match>
        eChild* FindChild(Match match);

        std::vector<eChild> children;
        std::vector<uint32_t> pendingIds;
    };

    // The entity's "heritage" extender; with `create`, added when the entity has none.
    eHeritageExtender* GetHeritageExtender(eGameEntity& entity, bool create);
}
