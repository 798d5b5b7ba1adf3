// Console variable records: the later registration is found first, values are read directly and
// through the record, and a record leaves the list when it goes.
#include <gtest/gtest.h>

#include "core/console_variable.h"

TEST(ConsoleVariable, LaterRegistrationsComeFirstAndRecordsLeaveWhenDestroyed)
{
    Core::ConsoleVariable* before = Core::ConsoleVariable::First();
    {
        Core::eConsoleInt a("test_cv_a", 1);
        Core::eConsoleFloat b("test_cv_b", 2.5f);
        EXPECT_EQ(Core::ConsoleVariable::First(), &b);
        EXPECT_EQ(b.Next(), &a);
        EXPECT_EQ(a.Next(), before);

        Core::eConsoleBool shadow("test_cv_a", true);
        EXPECT_EQ(Core::ConsoleVariable::Find("test_cv_a"), &shadow) << "the later of two records is found first";
        EXPECT_EQ(Core::ConsoleVariable::Find("test_cv_missing"), nullptr);

        Core::ConsoleVariable* record = Core::ConsoleVariable::Find("test_cv_b");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Type().kind, Core::eConsoleKind::Float);
        *static_cast<float*>(record->Value()) = 7.0f;
        EXPECT_EQ(float(b), 7.0f) << "the console sets the value the code reads";
        a = 5;
        EXPECT_EQ(a.value, 5);
    }
    EXPECT_EQ(Core::ConsoleVariable::First(), before);
    EXPECT_EQ(Core::ConsoleVariable::Find("test_cv_a"), nullptr);
}
