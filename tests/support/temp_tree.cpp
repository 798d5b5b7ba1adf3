#include "support/temp_tree.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace KvTest
{
    namespace
    {
        std::filesystem::path MakeUniqueDir(const std::filesystem::path& parent, const char* prefix)
        {
            std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
            if (!mkdtemp(pattern.data()))
                throw std::runtime_error("mkdtemp failed under " + parent.string());
            return pattern;
        }
    }

    eTempTree::eTempTree()
        : root(MakeUniqueDir(ProcessTempDir(), "tree-"))
    {
        std::filesystem::create_directories(Base());
        std::filesystem::create_directories(User());
    }

    eTempTree::~eTempTree()
    {
        std::error_code ec;
        // A test may leave read-only folders behind (safe-write failure cases).
        for (auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root, ec);
    }

    std::filesystem::path eTempTree::Write(std::string_view relative, std::string_view content) const
    {
        std::filesystem::path path = root / std::filesystem::path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
        return path;
    }

    std::string eTempTree::Read(std::string_view relative) const
    {
        std::ifstream in(root / std::filesystem::path(relative), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path GameData()
    {
        return KOLVARN_GAMEDATA_DIR;
    }

    namespace
    {
        // Made on first use: the benchmark programs set it up from a constructor that runs before
        // the ordinary static initialisation of this file would.
        std::filesystem::path& ProcessTempDirStorage()
        {
            static std::filesystem::path dir;
            return dir;
        }
    }

    const std::filesystem::path& ProcessTempDir()
    {
        return ProcessTempDirStorage();
    }

    void SetUpProcessTempDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path& processTempDir = ProcessTempDirStorage();
        processTempDir = MakeUniqueDir(tmp && *tmp ? tmp : "/tmp", "kolvarn-test-");
        std::filesystem::path home = processTempDir / "home";
        std::filesystem::path runtime = processTempDir / "runtime";
        std::filesystem::create_directories(home / ".local/share");
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("TMPDIR", processTempDir.c_str(), 1);
    }

    void TearDownProcessTempDir()
    {
        const std::filesystem::path& processTempDir = ProcessTempDirStorage();
        if (processTempDir.empty() || std::getenv("KOLVARN_KEEP_TEST_FILES"))
            return;
        std::error_code ec;
        for (auto& entry : std::filesystem::recursive_directory_iterator(processTempDir, ec))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(processTempDir, ec);
    }
}
