// The call-stack library stays out of exceptions: libunwind exports the same _Unwind_* entry points
// as the compiler's unwinder, and when it wins their lookup every throw costs about three times as
// much (readers of damaged files refuse them by exception, once per file).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

TEST(StackWalker, ExceptionsUnwindWithTheCompilersUnwinder)
{
    for (const char* entry : {"_Unwind_RaiseException", "_Unwind_Resume"})
    {
        void* address = dlsym(RTLD_DEFAULT, entry);
        ASSERT_NE(address, nullptr) << entry;
        Dl_info info{};
        ASSERT_NE(dladdr(address, &info), 0) << entry;
        EXPECT_EQ(std::strstr(info.dli_fname, "libunwind"), nullptr) << entry << " comes from " << info.dli_fname;
    }
}
