// Links between game entities: the link transform, notification 14 for the old link before the
// new, static and inside links that never follow, inactive hosts, deletion of hosts with and
// without cascade, skeleton changes and trailers.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "entity/bone.h"
#include "entity/game_entity.h"
#include "entity/linker.h"
#include "entity/skeleton.h"
#include "entity_test_support.h"

namespace LinkerTest
{
    using KvEntityTest::eHeld;

    // Records the link notifications it gets.
    class eProbe : public eGameEntity
    {
    public:
        eResource* CreateSameClass() const override { return eReferenced::New<eProbe>(); }
        void Notify(const eNotification& notification) override
        {
            if (notification.type == Entity::NOTIFY_LINK_CHANGED || notification.type == Entity::NOTIFY_UNLINK_REQUEST)
                notes.push_back({notification.type, int32_t(notification.a), reinterpret_cast<eGameEntity*>(notification.b)});
            eGameEntity::Notify(notification);
        }
        struct eNote
        {
            int32_t code;
            int32_t kind;
            eGameEntity* host;
            bool operator==(const eNote&) const = default;
        };
        std::vector<eNote> notes;
    };

    class Links : public KvEntityTest::eEntityFixture
    {
    protected:
        static eProbe* Make(uint32_t id, const char* boneName = nullptr, GenericVec3 at = {})
        {
            auto* entity = eReferenced::New<eProbe>();
            entity->flags &= ~eEntity::RAW;
            entity->id = id;
            entity->generic = eReferenced::New<eGameEntity::eGeneric>();
            entity->EnsureSkeleton();
            if (boneName)
            {
                eBone* bone = eReferenced::New<eBone>();
                bone->name = eTag(boneName);
                eBone::AttachTo(bone, entity->skeleton);
                Matrix4x3 local;
                local.o = at;
                bone->SetTransform(local);
            }
            return entity;
        }

        static void Link(eGameEntity* entity, eGameEntity* host, const char* bone, int32_t kind, bool isStatic = false)
        {
            Entity::eLinkRequest request;
            request.entity = entity;
            request.hostBone = host->skeleton->FindBone(eTag(bone));
            request.kind = kind;
            request.isStatic = isStatic;
            request.Apply();
        }
    };

    TEST(LinkTransform, PutsTheOwnBoneOntoTheHostBone)
    {
        Matrix4x3 host;
        host.o = {10, 0, 5};
        Matrix4x3 own;
        own.o = {0, 0, 2};
        const Matrix4x3 root;
        const Matrix4x3 t = Entity::LinkTransform(host, &own, root);
        // The own bone, carried by the owner's new transform, lands on the host bone.
        const Matrix4x3 landed = MultiplyAffine(own, t);
        EXPECT_FLOAT_EQ(landed.o.x, 10.0f);
        EXPECT_FLOAT_EQ(landed.o.z, 5.0f);

        const Matrix4x3 plain = Entity::LinkTransform(host, nullptr, root);
        EXPECT_FLOAT_EQ(plain.y.y, -1.0f) << "without an own bone the second axis turns";

        Matrix4x3 collapsed = host;
        collapsed.z = {0, 0, 0.0005f};
        const Matrix4x3 scaled = Entity::LinkTransform(collapsed, nullptr, root);
        EXPECT_FLOAT_EQ(scaled.x.x, 0.001f);
        EXPECT_FLOAT_EQ(scaled.z.z, 0.001f);
        EXPECT_FLOAT_EQ(scaled.o.x, 10.0f);
        Matrix4x3 inverse;
        EXPECT_TRUE(InvertAffineMatrix(inverse, scaled));
    }

    TEST_F(Links, RelinkingTellsTheOldLinkFirstAndMovesTheEntity)
    {
        eHeld<eProbe> first(Make(1, "seat", {5, 0, 0}));
        eHeld<eProbe> second(Make(2, "hatch", {0, 7, 0}));
        eHeld<eProbe> rider(Make(3));
        Link(rider.get(), first.get(), "seat", Entity::LINK_SEATED);
        EXPECT_TRUE(rider->IsLinked());
        EXPECT_FLOAT_EQ(rider->placement.o.x, 5.0f);
        Link(rider.get(), second.get(), "hatch", Entity::LINK_ATTACHED);
        using eNote = eProbe::eNote;
        EXPECT_EQ(rider->notes, (std::vector<eNote>{{14, 2, first.get()}, {14, 2, first.get()}, {14, 5, second.get()}}));
        EXPECT_TRUE(first->Linker().linked.empty());
        EXPECT_EQ(second->Linker().linked, (std::vector<eGameEntity*>{rider.get()}));
        EXPECT_FLOAT_EQ(rider->placement.o.y, 7.0f);

        // The host moves: a following entity comes along, a static or inside one stays.
        eHeld<eProbe> crate(Make(4));
        eHeld<eProbe> stowed(Make(5));
        Link(crate.get(), second.get(), "hatch", Entity::LINK_GENERIC, true);
        Link(stowed.get(), second.get(), "hatch", Entity::LINK_INSIDE);
        const GenericVec3 crateAt = crate->placement.o;
        Matrix4x3 moved;
        moved.o = {100, 0, 0};
        second->SetPlacement(moved, 0);
        second->skeleton->SetTransform(moved);
        second->Linker().UpdateLinked();
        EXPECT_FLOAT_EQ(rider->placement.o.x, 100.0f);
        EXPECT_EQ(crate->placement.o, crateAt);
        EXPECT_EQ(stowed->placement.o, GenericVec3());
    }

    TEST_F(Links, InactiveHostsAndDeletedHostsDecideForTheirEntities)
    {
        eHeld<eProbe> host(Make(1, "seat"));
        eEntity::SetInactive(host.get(), true);
        eHeld<eProbe> rider(Make(2));
        Link(rider.get(), host.get(), "seat", Entity::LINK_SEATED);
        EXPECT_TRUE(rider->HasFlag(eEntity::INACTIVE));

        struct Case
        {
            int32_t deleteMode;
            bool attachmentKept;
        };
        for (const Case& c : {Case{0, true}, Case{1, false}})
        {
            eHeld<eProbe> tank(Make(10, "seat"));
            eHeld<eProbe> gunner(Make(11));
            eHeld<eProbe> holder(Make(12));
            Link(gunner.get(), tank.get(), "seat", Entity::LINK_SEATED);
            Link(holder.get(), tank.get(), "seat", Entity::LINK_GENERIC);
            eEntity::Delete(tank.get(), c.deleteMode);
            EXPECT_FALSE(gunner->IsLinked());
            EXPECT_TRUE(gunner->HasFlag(eEntity::DELETED) || gunner->HasFlag(eEntity::DELETE_MODE1));
            EXPECT_EQ(holder->IsLinked(), c.attachmentKept) << c.deleteMode;
            EXPECT_EQ(gunner->notes.front().code, Entity::NOTIFY_LINK_CHANGED);
            EXPECT_NE(std::find_if(gunner->notes.begin(), gunner->notes.end(),
                                   [](const eProbe::eNote& n) { return n.code == Entity::NOTIFY_UNLINK_REQUEST; }),
                      gunner->notes.end());
        }
    }

    TEST_F(Links, ASkeletonWithoutTheBoneDropsItsEntities)
    {
        eHeld<eProbe> host(Make(1, "seat"));
        eHeld<eProbe> rider(Make(2));
        Link(rider.get(), host.get(), "seat", Entity::LINK_SEATED);
        host->skeleton->FindBone(eTag("seat"))->name = eTag("other");
        host->Linker().OnSkeletonChanged();
        EXPECT_FALSE(rider->IsLinked());
        EXPECT_TRUE(host->Linker().linked.empty());
    }

    TEST_F(Links, TrailersCoupleStrictlyWithinReachAndTheFirstIsFound)
    {
        struct Case
        {
            float gap;
            bool check;
            bool coupled;
        };
        const Case cases[] = {{239.0f, true, true}, {240.0f, true, false}, {240.0f, false, true}};
        for (const Case& c : cases)
        {
            eHeld<eProbe> tractor(Make(1, "link2", {c.gap, 0, 0}));
            eHeld<eProbe> trailer(Make(2, "link1"));
            EXPECT_EQ(Entity::LinkTrailer(*tractor, *trailer, c.check), c.coupled) << c.gap;
            EXPECT_EQ(Entity::GetTrailer(*tractor), c.coupled ? trailer.get() : nullptr);
            if (c.coupled)
            {
                EXPECT_EQ(trailer->Linker().kind, Entity::LINK_TRAILER);
                EXPECT_FALSE(trailer->Linker().follow);
            }
        }
        eHeld<eProbe> lone(Make(3));
        eHeld<eProbe> other(Make(4, "link1"));
        EXPECT_FALSE(Entity::LinkTrailer(*lone, *other, false)) << "no link2 bone";
    }
}
