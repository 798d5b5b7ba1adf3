#include "base/platform_info.h"
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace PlatformInfoTest
{
    std::string AdapterName() { return "Test Adapter"; }
}

TEST(PlatformInfo, SimulationFpModeMasksTrapsRoundsToNearestAndFlushesDenormals)
{
    // Run on a thread of its own: the mode belongs to the calling thread.
    std::thread([] {
        // Start from a different rounding mode, so that the change is seen.
        Platform::WriteFpControl((Platform::ReadFpControl() & ~Platform::kFpRoundingMask) | 0x6000);
        Platform::SetSimulationFpMode();
        uint32_t csr = Platform::ReadFpControl();
        EXPECT_EQ(csr & Platform::kFpExceptionMasks, Platform::kFpExceptionMasks);
        EXPECT_EQ(csr & Platform::kFpRoundingMask, 0u);
        EXPECT_TRUE(csr & Platform::kFpFlushToZero);
        EXPECT_TRUE(csr & Platform::kFpDenormalsAreZero);

        volatile float zero = 0.0f, one = 1.0f;
        EXPECT_TRUE(std::isinf(one / zero)) << "division by zero gives infinity without a trap";
        volatile float tiny = std::numeric_limits<float>::min();
        EXPECT_EQ(tiny * 0.5f, 0.0f) << "a denormal result becomes 0";
        uint32_t bits = 1;
        float smallest;
        std::memcpy(&smallest, &bits, 4);
        volatile float denormal = smallest;
        EXPECT_EQ(denormal * 1.0f, 0.0f) << "a denormal operand counts as 0";
        volatile float a = 1.0f, b = 3.0f;
        EXPECT_EQ(a / b, 0x1.555556p-2f) << "round to nearest";
    }).join();
}

TEST(PlatformInfo, NamesAndTexts)
{
    EXPECT_EQ(Platform::VideoAdapterName(), "Unknown");
    Platform::SetVideoAdapterNameSource(&PlatformInfoTest::AdapterName);
    EXPECT_EQ(Platform::VideoAdapterName(), "Test Adapter");
    Platform::SetVideoAdapterNameSource(nullptr);

    Platform::Init();
    EXPECT_FALSE(Platform::WindowsUserName.empty());
    EXPECT_GT(Platform::TotalPhysicalMemory(), 0u);
    EXPECT_NE(Platform::OsVersionName().find("  build "), std::string::npos) << Platform::OsVersionName();
}
