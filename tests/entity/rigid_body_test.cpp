#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/quant_control.h"
#include "base/sim_math.h"
#include "entity/contacts.h"
#include "entity/game_entity.h"
#include "entity/rigid_body.h"
#include "entity_test_support.h"

namespace
{
    using KvEntityTest::CountLines;

    class RigidBodyTest : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Core::QuantControl().SetCounter(0);
            Physics::ClearContacts();
        }
        void TearDown() override
        {
            Physics::ClearContacts();
            Core::QuantControl().SetCounter(0);
            eEntityFixture::TearDown();
        }
        // Advances the clock by h and steps the body, as the simulator does.
        static void Advance(eRigidBody& body, int32_t h)
        {
            Core::QuantControl().SetCounter(Core::QuantControl().Counter() + h);
            body.Step(static_cast<float>(h));
        }
    };

    TEST_F(RigidBodyTest, NewBodyIsTheDefaultCrate)
    {
        eRigidBody body;
        EXPECT_EQ(body.linearDampingTime, 2000.0f);
        EXPECT_EQ(body.angularDampingTime, 2000.0f);
        EXPECT_FLOAT_EQ(body.GetGravity().z, -0.0001962f);
        EXPECT_EQ(body.GetMass(), 20.0f);
        EXPECT_NEAR(body.principalInertia.x, 6041.6665f, 1e-3f);
        EXPECT_NEAR(body.principalInertia.y, 11541.666f, 1e-3f);
        EXPECT_NEAR(body.principalInertia.z, 10833.333f, 1e-3f);
        EXPECT_TRUE(body.atRest);
        EXPECT_FALSE(body.IsLocal());
        EXPECT_STREQ(body.Name(), "null");
    }

    TEST_F(RigidBodyTest, MassPropertiesAreRefusedWithAWarningNamingTheEntity)
    {
        struct eCase
        {
            GenericVec3 inertia;
            float mass;
            bool accepted;
            const char* message;
        };
        const eCase cases[] = {
            {{1, 1, 2}, 5.0f, true, nullptr},   // the triangle comparison is strict
            {{1, 1, 3}, 5.0f, false, "does not follow the triangle rule"},
            {{3, 1, 1}, 5.0f, false, "does not follow the triangle rule"},
            {{-1, 1, 1}, 5.0f, false, "TOI_body cannot be negative."},
            {{-1, 1, 5}, 5.0f, false, "TOI_body cannot be negative."},   // before the triangle test
            {{0, 1, 1}, 5.0f, false, "TOI_body must be positive."},
            {{1, 1, 1}, 0.0f, false, "mass must be positive."},
            {{1, 1, 1}, -2.0f, false, "mass must be positive."},
            {{1, 1, 1}, std::numeric_limits<float>::quiet_NaN(), false, "mass must be positive."},
        };
        KvEntityTest::eHeld<eGameEntity> crate(eReferenced::New<eGameEntity>());
        crate->id = 77;
        for (const eCase& c : cases)
        {
            KvEntityTest::ConsoleLines().clear();
            eRigidBody body;
            body.owner = crate.get();
            body.SetGravity({0, 0, -1});
            EXPECT_EQ(body.SetMass(c.inertia, c.mass), c.accepted) << c.message;
            if (c.accepted)
            {
                EXPECT_EQ(body.GetMass(), c.mass);
                EXPECT_FLOAT_EQ(body.GetGravity().z, -0.0001962f);
                continue;
            }
            // A refused call changes nothing, not even the gravity.
            EXPECT_EQ(body.GetMass(), 20.0f);
            EXPECT_EQ(body.GetGravity().z, -1.0f);
            EXPECT_EQ(CountLines(c.message), 1) << c.message;
            EXPECT_EQ(CountLines(DescribeEntity(crate.get())), 1) << c.message;
        }
    }

    TEST_F(RigidBodyTest, FreeFallFollowsTheDampedSolutionToTerminalSpeed)
    {
        // One Euler step is exact for the damped fall: v(h) = g T (1 - e^(-h/T)).
        eRigidBody euler;
        euler.touched = true;
        Advance(euler, 20);
        EXPECT_NEAR(euler.GetLinearVelocity().z, -0.0001962f * 2000.0f * (1.0f - SimMath::Exp(-20.0f / 2000.0f)), 1e-9f);

        eRigidBody body;
        for (int i = 0; i < 1500; ++i)
            Advance(body, 20);   // 30 s, fifteen time constants
        EXPECT_NEAR(body.GetLinearVelocity().z, -0.3924f, 1e-5f);
        EXPECT_EQ(body.GetLinearVelocity().x, 0.0f);
        EXPECT_FALSE(body.atRest);   // nothing touched it
    }

    TEST_F(RigidBodyTest, SpeedsAreCappedBeforeIntegrating)
    {
        eRigidBody body;
        body.SetGravity({0, 0, 0});
        body.SetLinearDampingTime(0.0f);
        body.SetAngularDampingTime(0.0f);
        body.SetLinearVelocity({10.0f, 0.0f, 0.0f});
        body.SetAngularVelocity({0.0f, 0.0f, 1.0f});
        const GenericVec3 start = body.GetPosition();
        Advance(body, 10);
        EXPECT_FLOAT_EQ(body.GetLinearVelocity().x, 5.0f);
        EXPECT_FLOAT_EQ(body.GetPosition().x - start.x, 50.0f);
        EXPECT_NEAR(body.GetAngularVelocity().z, 10.0f * 6.2831853f / 1000.0f, 1e-4f);
    }

    TEST_F(RigidBodyTest, TransformRoundTripsWithACentreOfMassOffset)
    {
        eRigidBody body;
        Matrix3 turn;
        MatrixFromAxisAngle(turn, GenericVec3{1, 1, 0} / std::sqrt(2.0f), 2.5f);
        const Matrix4x3 placement = Matrix4x3::FromRotation(turn, {100.0f, -40.0f, 7.0f});
        body.SetCenterOfMass(TransformPoint({3.0f, -2.0f, 11.0f}, placement), placement);
        EXPECT_NEAR(body.centreOfMassOffset.z, 11.0f, 1e-4f);
        body.SetTransform(placement);
        EXPECT_FALSE(body.atRest);
        body.Refresh();
        Matrix4x3 back;
        body.GetTransform(back);
        for (int row = 0; row < 4; ++row)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back[row][i], placement[row][i], 1e-4f) << row << "," << i;
    }

    TEST_F(RigidBodyTest, RestIsConfirmedOnlyAfterTwoPassingTestsOfATouchedBody)
    {
        eRigidBody body;
        body.SetGravity({0, 0, 0});
        body.extents = {35, 20, 22};
        body.atRest = false;
        int32_t elapsed = 0;
        // Untouched, it never comes to rest however still it lies.
        for (int i = 0; i < 30; ++i, elapsed += 20)
            Advance(body, 20);
        EXPECT_FALSE(body.atRest);
        EXPECT_FALSE(body.restCandidate);

        body.restTime = 0.0f;
        for (elapsed = 0; elapsed <= 200; elapsed += 20)
        {
            body.touched = true;
            Advance(body, 20);
            if (elapsed + 20 <= 200)
            {
                EXPECT_FALSE(body.restCandidate) << elapsed;
            }
        }
        EXPECT_TRUE(body.restCandidate);
        EXPECT_FALSE(body.atRest);
        body.touched = true;
        Advance(body, 20);
        EXPECT_TRUE(body.atRest);
        EXPECT_FALSE(body.restCandidate);
        EXPECT_EQ(body.restTime, 0.0f);
        EXPECT_TRUE(body.histories[0].samples.empty());
    }

    TEST_F(RigidBodyTest, AStepThatGoesNonFiniteIsUndoneAndReportedOncePerSecond)
    {
        KvEntityTest::eHeld<eGameEntity> crate(eReferenced::New<eGameEntity>());
        crate->id = 5;
        eRigidBody body;
        body.owner = crate.get();
        body.SetPosition({1, 2, 3});
        body.Refresh();
        for (int i = 0; i < 3; ++i)
        {
            body.AddForceAtPoint({std::numeric_limits<float>::infinity(), 0, 0}, body.GetPosition());
            Advance(body, 20);
            EXPECT_EQ(body.GetPosition(), (GenericVec3{1, 2, 3}));
            EXPECT_TRUE(IsValid(body.GetLinearVelocity()));
        }
        EXPECT_EQ(CountLines("left its valid state"), 1);
        Core::QuantControl().SetCounter(Core::QuantControl().Counter() + 1000);
        body.AddForceAtPoint({std::numeric_limits<float>::quiet_NaN(), 0, 0}, body.GetPosition());
        Advance(body, 20);
        EXPECT_EQ(CountLines("left its valid state"), 2);

        // A non-finite spin is ignored outright.
        body.SetAngularVelocity({0, 0, std::numeric_limits<float>::infinity()});
        EXPECT_TRUE(IsValid(body.GetAngularVelocity()));
    }

    TEST_F(RigidBodyTest, RefreshAppliesImpulsesWithoutMoving)
    {
        eRigidBody body;
        body.AddImpulseAtPoint({0, 0, 40.0f}, body.GetPosition() + GenericVec3{10, 0, 0});
        body.Refresh();
        EXPECT_FLOAT_EQ(body.GetLinearVelocity().z, 2.0f);
        EXPECT_LT(body.GetAngularVelocity().y, 0.0f);
        EXPECT_EQ(body.GetPosition(), (GenericVec3{0, 0, 0}));
        EXPECT_EQ(body.linearImpulse, (GenericVec3{0, 0, 0}));
    }

    TEST(VelocityHistoryTest, AverageIsTimeWeightedAndOldSamplesLeave)
    {
        VelocityHistory history;
        history.AddSample({0, 0, 0}, 0);
        EXPECT_EQ(history.average, (GenericVec3{0, 0, 0}));
        history.AddSample({10, 0, 0}, 10);     // 1 per quant
        history.AddSample({10, 0, 0}, 40);     // 0 per quant
        // (10 (0 + 1) / 2 + 30 (1 + 0) / 2) / 40
        EXPECT_FLOAT_EQ(history.average.x, 0.5f);
        history.AddSample({10, 0, 0}, 1500);
        // The samples older than a second left; the average still counted them.
        EXPECT_EQ(history.samples.size(), 1u);
        EXPECT_GT(history.average.x, 0.0f);
    }
}
