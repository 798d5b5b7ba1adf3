#include "core/console_variable.h"
#include "scene/clip_border.h"
#include "scene/clippers.h"
#include "scene/damage_amount.h"
#include "scene/scene_players.h"

#include <gtest/gtest.h>

namespace KvClipBorderTest
{
    Box2 Rect(float x0, float y0, float x1, float y1)
    {
        Box2 box;
        box.min = {x0, y0};
        box.max = {x1, y1};
        return box;
    }

    Box3 Box(float x0, float y0, float x1, float y1)
    {
        Box3 box;
        box.min = {x0, y0, -5};
        box.max = {x1, y1, 5};
        return box;
    }

    class ClipBorder : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Scene::InitScenePlayers();
            Scene::eClipBorderHooks& hooks = Scene::ClipBorderHooks();
            hooks.boundaryActive = [this] { return active; };
            hooks.clipper = [this](uint8_t player, Box2& world, Box2& pather) {
                asked = player;
                world = player < 18 ? Rect(0, 0, 2000, 2000) : Rect(-100, -100, 100, 100);
                pather = player < 18 ? Rect(100, 100, 1900, 1900) : Rect(-50, -50, 50, 50);
                return true;
            };
        }
        void TearDown() override
        {
            SetFade(500);
            Scene::ClipBorderHooks() = {};
            Scene::InitScenePlayers();
        }
        static void SetFade(int32_t width)
        {
            if (Core::ConsoleVariable* fade = Core::ConsoleVariable::Find("r_hazeBoundaryDistance"))
                *static_cast<int32_t*>(fade->Value()) = width;
        }

        bool active = true;
        int asked = -1;
    };

    TEST_F(ClipBorder, TheFadeGrowsOverTheBoundaryDistanceOnBothAxes)
    {
        Scene::SelectPlayer(2);
        struct eCase
        {
            float x, y, fade;
        };
        for (const eCase& c : {eCase{100, 1000, 0.0f}, {1000, 1000, 1.0f}, {350, 1000, 0.5f}, {350, 350, 0.25f}, {50, 50, 0.0f},
                               {1900, 1650, 0.0f}})
            EXPECT_FLOAT_EQ(Scene::ClipBorderFade(c.x, c.y), c.fade) << c.x << ", " << c.y;
        EXPECT_EQ(asked, 2);
        if (Core::ConsoleVariable::Find("r_hazeBoundaryDistance"))
        {
            SetFade(0);
            EXPECT_FLOAT_EQ(Scene::ClipBorderFade(101, 101), 1.0f) << "without a fade width: 1 inside";
            EXPECT_FLOAT_EQ(Scene::ClipBorderFade(99, 1000), 0.0f) << "and 0 outside";
        }
        active = false;
        EXPECT_FLOAT_EQ(Scene::ClipBorderFade(-5000, 0), 1.0f) << "no boundary effect: no border";
    }

    TEST_F(ClipBorder, BoxesAgainstTheWorldAndPatherRectangles)
    {
        Scene::SelectPlayer(0);
        EXPECT_FALSE(Scene::IsOutsideWorldRect(Box(0, 0, 2000, 2000)));
        EXPECT_TRUE(Scene::IsOutsideWorldRect(Box(-1, 10, 20, 20)));
        EXPECT_FALSE(Scene::IsBeyondClipRect(Box(1900, 1900, 2500, 2500))) << "touching the edge counts as overlapping";
        EXPECT_TRUE(Scene::IsBeyondClipRect(Box(1901, 0, 2500, 50)));
        EXPECT_FLOAT_EQ(Scene::ClipRect().min.x, 100.0f);

        Scene::InitScenePlayers();
        EXPECT_FLOAT_EQ(Scene::ClipRect().max.x, 50.0f) << "no local player: the common clipper";
        EXPECT_GE(asked, 18);

        // Without a replacement the scene's own clippers answer.
        Scene::ClipBorderHooks().clipper = nullptr;
        Scene::Clippers().common.pather = eBoundingBox2({-7, -7}, {7, 7});
        EXPECT_FLOAT_EQ(Scene::ClipRect().max.x, 7.0f);
        Scene::ResetClippers();

        active = false;
        EXPECT_FALSE(Scene::IsOutsideWorldRect(Box(-1e6f, 0, 0, 0)));
        EXPECT_FALSE(Scene::IsBeyondClipRect(Box(1e6f, 1e6f, 2e6f, 2e6f)));
        EXPECT_FLOAT_EQ(Scene::ClipRect().min.y, -1000000.0f);
        EXPECT_FLOAT_EQ(Scene::ClipRect().max.x, 1000000.0f);
    }

    TEST(DamageAmount, UnitsConvertThroughTheEnergyScale)
    {
        struct eCase
        {
            int32_t from;
            float value;
            int32_t to;
            float result;
        };
        for (const eCase& c : {eCase{1, 10, 2, 0.2f}, {0, 3, 6, 3.0f}, {6, 1, 1, 10.0f}, {2, 1, 0, 5.0f}, {3, 5, 1, 0.0f}, {1, 5, 3, 0.0f},
                               {-1, 5, 6, 0.0f}})
            EXPECT_FLOAT_EQ(Scene::ConvertDamage({c.from, c.value}, c.to), c.result) << c.from << " -> " << c.to;

        Scene::DamageAmount amount;
        amount.Set(1, 2.0f);
        EXPECT_EQ(amount.unit, 1);
        amount.Set(6, 1.0f);
        EXPECT_EQ(amount.unit, 1) << "the amount keeps its unit";
        EXPECT_FLOAT_EQ(amount.value, 10.0f);
    }
}
