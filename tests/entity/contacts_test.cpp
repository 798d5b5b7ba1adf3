#include <gtest/gtest.h>

#include <cmath>

#include "entity/contacts.h"
#include "entity/game_entity.h"
#include "entity/rigid_body.h"
#include "entity_test_support.h"

namespace
{
    using Physics::CContact;

    class ContactsTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Physics::ClearContacts(); }
        void TearDown() override { Physics::ClearContacts(); }

        // A still body of the default crate, weightless unless asked.
        static void Still(eRigidBody& body, const GenericVec3& at, bool weightless = true)
        {
            body.SetPosition(at);
            if (weightless)
                body.SetGravity({0, 0, 0});
            body.Refresh();
        }
    };

    TEST_F(ContactsTest, PruningKeepsTheDeepestThenTheMostSpreadPoints)
    {
        std::vector<CContact> list(2);   // two earlier contacts stay untouched
        list[0].depth = 100.0f;
        list[1].depth = 100.0f;
        // A 3 x 3 grid of shallow points and one deep point off-centre.
        for (int i = 0; i < 9; ++i)
        {
            CContact c;
            c.point = {float(i % 3) * 10.0f, float(i / 3) * 10.0f, 0.0f};
            c.depth = 0.5f;
            list.push_back(c);
        }
        CContact deep;
        deep.point = {0.0f, 0.0f, 0.0f};
        deep.depth = 2.0f;
        list.push_back(deep);

        Physics::PruneContacts(list, 2, 4);
        ASSERT_EQ(list.size(), 6u);
        EXPECT_EQ(list[0].depth, 100.0f);
        EXPECT_EQ(list[2].depth, 2.0f);
        // Farthest from the deep corner: the opposite corner, then the two remaining corners.
        EXPECT_EQ(list[3].point, (GenericVec3{20, 20, 0}));
        EXPECT_EQ(list[4].point, (GenericVec3{20, 0, 0}));
        EXPECT_EQ(list[5].point, (GenericVec3{0, 20, 0}));

        // Within the limit nothing changes.
        Physics::PruneContacts(list, 2, 4);
        EXPECT_EQ(list.size(), 6u);
    }

    TEST_F(ContactsTest, BudgetPrunesEachListFromWhereItBegan)
    {
        eRigidBody body;
        Still(body, {0, 0, 0});
        Physics::RegisterContact(Physics::CreateContact(&body, nullptr, {0, 0, 0}, {0, 0, 1}, 1.0f, 0.0f, 0.0f));
        Physics::ContactBudget budget;
        budget.Begin(4);
        for (int i = 0; i < 10; ++i)
            Physics::RegisterContact(Physics::CreateContact(&body, nullptr, {float(i), 0, 0}, {0, 0, 1}, 0.1f, 0.0f, 0.0f));
        budget.Apply();
        EXPECT_EQ(Physics::GlobalContacts().size(), 5u);
        EXPECT_TRUE(body.touched);
    }

    TEST_F(ContactsTest, LocalBodiesKeepToTheirOwnList)
    {
        KvEntityTest::eHeld<eGameEntity> localCrate(eReferenced::New<eGameEntity>());
        localCrate->SetFlag(Scene::ENTITY_LOCAL, true);
        localCrate->id = 70000;
        KvEntityTest::eHeld<eGameEntity> crate(eReferenced::New<eGameEntity>());
        crate->id = 12;
        eRigidBody local, synced;
        local.owner = localCrate.get();
        synced.owner = crate.get();

        const CContact ground = Physics::CreateContact(&local, nullptr, {}, {0, 0, 1}, 1.0f, 0.0f, 0.0f);
        EXPECT_TRUE(ground.local);
        EXPECT_EQ(ground.idA, 70000u);
        EXPECT_EQ(ground.idB, 0xFFFFFFFFu);
        Physics::RegisterContact(ground);
        Physics::RegisterContact(Physics::CreateContact(&local, &synced, {}, {0, 0, 1}, 1.0f, 0.0f, 0.0f));
        EXPECT_EQ(Physics::Contacts().local.size(), 1u);
        EXPECT_EQ(Physics::Contacts().global.size(), 1u);

        Physics::RemoveContactsOf(&local);
        EXPECT_FALSE(Physics::HasContacts());
    }

    TEST_F(ContactsTest, DepthBiasPushesOnlyRealPenetrations)
    {
        struct eCase
        {
            float depth;
            bool pushed;
        };
        // (1 + e) depth / 120 against 0.00005: 0.001 units stays, 1 unit is driven out.
        for (const eCase c : {eCase{0.001f, false}, eCase{1.0f, true}})
        {
            eRigidBody body;
            Still(body, {0, 0, 10});
            Physics::RegisterContact(Physics::CreateContact(&body, nullptr, {0, 0, 0}, {0, 0, 1}, c.depth, 0.0f, 0.0f));
            Physics::ResolveAllContacts(20.0f);
            EXPECT_FALSE(Physics::HasContacts());
            EXPECT_EQ(body.GetLinearVelocity().z > 0.0f, c.pushed) << c.depth;
            EXPECT_EQ(body.GetLinearVelocity().x, 0.0f);
        }
    }

    TEST_F(ContactsTest, FrictionlessImpactReboundsWithItsRestitution)
    {
        eRigidBody body;
        Still(body, {0, 0, 0});
        body.SetLinearVelocity({0, 0, -0.1f});
        body.Refresh();
        // Under the centre of mass: no turn, the rebound is linear.
        Physics::RegisterContact(Physics::CreateContact(&body, nullptr, {0, 0, -22.5f}, {0, 0, 1}, 0.0f, 0.0f, 0.4f));
        Physics::ResolveAllContacts(20.0f);
        EXPECT_NEAR(body.GetLinearVelocity().z, 0.4f * 0.1f + 0.00005f, 1e-7f);
        EXPECT_NEAR(LengthSquared(body.GetAngularVelocity()), 0.0f, 1e-12f);
    }

    TEST_F(ContactsTest, FrictionStopsASlowSlideAtTheContact)
    {
        eRigidBody body;
        Still(body, {0, 0, 0});
        body.SetLinearVelocity({0.001f, 0.0f, -0.01f});
        body.Refresh();
        const GenericVec3 point{0, 0, -22.5f};
        Physics::RegisterContact(Physics::CreateContact(&body, nullptr, point, {0, 0, 1}, 0.0f, 1.0f, 0.0f));
        Physics::ResolveAllContacts(20.0f);
        const GenericVec3 u = body.PointVelocity(point);
        EXPECT_NEAR(u.x, 0.0f, 1e-6f);
        EXPECT_NEAR(u.y, 0.0f, 1e-6f);
        EXPECT_NEAR(u.z, 0.00005f, 1e-6f);

        // A fast slide with little friction keeps sliding, slowed within the friction cone.
        eRigidBody slider;
        Still(slider, {0, 0, 0});
        slider.SetLinearVelocity({0.1f, 0.0f, -0.01f});
        slider.Refresh();
        Physics::RegisterContact(Physics::CreateContact(&slider, nullptr, point, {0, 0, 1}, 0.0f, 0.1f, 0.0f));
        Physics::ResolveAllContacts(20.0f);
        const GenericVec3 s = slider.PointVelocity(point);
        EXPECT_GT(s.x, 0.05f);
        EXPECT_LT(s.x, 0.1f);
    }

    TEST_F(ContactsTest, SeparatePilesAreSolvedAsSeparateIslands)
    {
        // Two stacks of two bodies each, all pressing down; each stack gets its own island, and
        // the result of one stack is what it would be alone.
        eRigidBody a1, a2, b1, b2, alone1, alone2;
        for (eRigidBody* b : {&a1, &a2, &b1, &b2, &alone1, &alone2})
        {
            Still(*b, {0, 0, 0});
            b->SetLinearVelocity({0, 0, -0.05f});
            b->Refresh();
        }
        auto stack = [](eRigidBody& low, eRigidBody& high) {
            Physics::RegisterContact(Physics::CreateContact(&low, nullptr, {1, 2, -22.5f}, {0, 0, 1}, 0.5f, 0.5f, 0.2f));
            Physics::RegisterContact(Physics::CreateContact(&high, &low, {3, -1, 22.5f}, {0, 0, 1}, 0.5f, 0.5f, 0.2f));
        };
        stack(a1, a2);
        stack(b1, b2);
        Physics::ResolveAllContacts(20.0f);
        stack(alone1, alone2);
        Physics::ResolveAllContacts(20.0f);
        EXPECT_EQ(a1.GetLinearVelocity(), alone1.GetLinearVelocity());
        EXPECT_EQ(a2.GetLinearVelocity(), alone2.GetLinearVelocity());
        EXPECT_EQ(b2.GetAngularVelocity(), alone2.GetAngularVelocity());
        EXPECT_GT(a2.GetLinearVelocity().z, -0.05f);
    }

    TEST_F(ContactsTest, TangentsAreAnOrthonormalBasis)
    {
        for (GenericVec3 n : {GenericVec3{0, 0, 1}, GenericVec3{1, 0, 0}, GenericVec3{0.6f, 0.8f, 0}, GenericVec3{-0.48f, 0.6f, 0.64f}})
        {
            GenericVec3 t1, t2;
            Physics::TangentBasis(n, t1, t2);
            EXPECT_NEAR(Dot(n, t1), 0.0f, 1e-6f);
            EXPECT_NEAR(Dot(n, t2), 0.0f, 1e-6f);
            EXPECT_NEAR(Dot(t1, t2), 0.0f, 1e-6f);
            EXPECT_NEAR(LengthSquared(t1), 1.0f, 1e-5f);
            EXPECT_NEAR(LengthSquared(t2), 1.0f, 1e-5f);
        }
    }
}
