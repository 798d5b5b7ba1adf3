#include "support/render_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace KvTest
{
    void SetUpRenderEnvironment()
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("LP_NUM_THREADS", "2", 1);
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp ? tmp : "/tmp") + "/mesa_shader_cache";
        std::filesystem::create_directories(dir);
        setenv("MESA_SHADER_CACHE_DIR", dir.c_str(), 1);
    }
}
