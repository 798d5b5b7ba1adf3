#include "../pather/pather_test_support.h"

#include "actor/locomotion/chassis_wheel.h"

using namespace KvPatherTest;

namespace KvPatherTest
{
    class WheelPathTest : public ePatherFixture
    {
    protected:
        void SetUp() override
        {
            ePatherFixture::SetUp();
            OneProfile(30.0f);
            request = ePathRequest(0);
            request.context = context;
            wheel.position = {0, 0};
            wheel.heading = {1, 0};
            wheel.turnRadius = 100.0f;
        }
        ePathRequest request;
        Actor::eChassisWheel wheel;
    };
}

TEST_F(WheelPathTest, TwoPointRoutesChooseACandidateAndLongerOnesRunTheBuilder)
{
    // The planner hands the goal first.
    Locomotion::ePath ahead;
    ASSERT_TRUE(wheel.CreateLocomotionPath({{600, 0, 0}, {0, 0, 0}}, ahead, false, request));
    ASSERT_EQ(ahead.Size(), 1u);
    EXPECT_EQ(ahead[0].segment->TypeId(), Trajectory::kLine);
    EXPECT_EQ(ahead[0].segment->Position(1.0f), GenericVec2(600, 0));

    // Behind, without reverse: never a reversing task.
    wheel.disableBackward = true;
    Locomotion::ePath turned;
    if (wheel.CreateLocomotionPath({{-200, 0, 0}, {0, 0, 0}}, turned, false, request))
    {
        for (const Locomotion::Task& t : turned.tasks)
            EXPECT_EQ(t.DirectionMode(), 0);
    }
    wheel.disableBackward = false;

    Locomotion::ePath chain;
    ASSERT_TRUE(wheel.CreateLocomotionPath({{1000, 100, 0}, {500, 50, 0}, {0, 0, 0}}, chain, false, request));
    EXPECT_EQ(chain.tasks.back().segment->TypeId(), Trajectory::kHermite);
    EXPECT_NEAR(Distance(chain.tasks.back().segment->Position(1.0f), GenericVec2(1000, 100)), 0.0f, 1e-2f);
}
