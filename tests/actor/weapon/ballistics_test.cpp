#include "../item/item_test_support.h"

#include "core/debug_print.h"

#include <cmath>

namespace KvItemTest
{
    class Ballistics : public eDefinitionFixture
    {
    };

    TEST_F(Ballistics, DefaultCurveAndFileCurves)
    {
        Put("set/ballistics.set", R"({ballistics
            {curve "heavy" {1 0.5} {0 1}}
            {Curve "single" {0.3 0.8}}
            {curve "" {0 2} {1 1}}
            {damping {1 1}} {damping {30 0.5} {10 0.7}}
            {curve "heavy" {0 3} {2 1}}})");
        Mount();
        eWeaponDamageCurves::Load();
        ASSERT_EQ(eWeaponDamageCurves::Count(), 3u) << "a repeated name keeps its place";
        const eWeaponDamageCurve* heavy = eWeaponDamageCurves::Find(eTag("heavy"));
        ASSERT_NE(heavy, nullptr);
        EXPECT_FLOAT_EQ(heavy->Value(1.0f), 2.0f) << "the last entry's rows";
        EXPECT_FLOAT_EQ(eWeaponDamageCurves::Find(eTag("single"))->Value(-5.0f), 0.8f);
        EXPECT_FLOAT_EQ(eWeaponDamageCurves::Find(eTag("single"))->Value(5.0f), 0.8f);
        EXPECT_FLOAT_EQ(eWeaponDamageCurves::Find(eTag(""))->Value(0.5f), 1.5f) << "the empty name replaces the default rows";
        ASSERT_EQ(eWeaponDamageCurves::Damping().size(), 2u);
        EXPECT_FLOAT_EQ(eWeaponDamageCurves::Damping()[0].first, 10.0f) << "sorted, second entry only";
        EXPECT_EQ(eWeaponDamageCurves::Find(eTag("none")), nullptr);

        Put("set/ballistics.set", R"({ballistics {curve "heavy" {1 0.5} {0 1}}})");
        Mount();
        eWeaponDamageCurves::Load();
        EXPECT_FLOAT_EQ(eWeaponDamageCurves::Find(eTag("heavy"))->Value(0.5f), 0.75f);
        const eWeaponDamageCurve* fallback = eWeaponDamageCurves::Find(eTag(""));
        const struct
        {
            float x, y;
        } points[] = {{-1, 1.2f}, {0, 1.2f}, {0.25f, 1.05f}, {0.5f, 0.9f}, {1.5f, 0.35f}, {2, 0}, {7, 0}};
        for (const auto& p : points)
            EXPECT_NEAR(fallback->Value(p.x), p.y, 1e-6f) << p.x;
    }

    TEST_F(Ballistics, BadFilesLeaveTheDefaultCurveAlone)
    {
        const char* files[] = {
            "{ballistics {trajectory {0 1}}}",
            "{ballistics {curve \"x\" {0 nan}}}",
            "{ballistics {curve \"x\" {0 inf}}}",
            "{ballistics {curve \"x\" {0}}}",
            "{ballistics {curve \"x\" {0 1}",
            "{ballistic}",
        };
        for (const char* file : files)
        {
            SCOPED_TRACE(file);
            Put("set/ballistics.set", file);
            Mount();
            Debug::eOutputCapture capture;
            eWeaponDamageCurves::Load();
            EXPECT_NE(capture.Text().find("ballistics table is not read"), std::string::npos);
            EXPECT_EQ(eWeaponDamageCurves::Count(), 1u);
            EXPECT_FLOAT_EQ(eWeaponDamageCurves::Find(eTag(""))->Value(1.0f), 0.7f);
        }
    }

    TEST(LinearTable, OutOfOrderTablesStillAnswer)
    {
        const Interaction::eLinearTable unsorted = {{0, 1}, {2, 3}, {1, 5}};
        EXPECT_FLOAT_EQ(Interaction::LinearTableValue(unsorted, 0.5f), 1.5f);
        EXPECT_FLOAT_EQ(Interaction::LinearTableValue(unsorted, 1.5f), 5.0f) << "past the last x: the last y";
        const Interaction::eLinearTable steps = {{0, 1}, {1, 2}, {1, 4}, {2, 0}};
        EXPECT_FLOAT_EQ(Interaction::LinearTableValue(steps, 1.0f), 2.0f);
    }
}
