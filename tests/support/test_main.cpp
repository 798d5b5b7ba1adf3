// main() of every test program: the user's real folders stay out of reach, since HOME, the XDG
// folders and TMPDIR point into a temporary folder that is removed at the end.
#include <gtest/gtest.h>

#include "support/temp_tree.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    KvTest::SetUpProcessTempDir();
    int result = RUN_ALL_TESTS();
    KvTest::TearDownProcessTempDir();
    return result;
}
