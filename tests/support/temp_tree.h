#pragma once
// A private folder tree for one test: a resource tree and a user folder below a fresh temporary
// folder, removed again when the test ends. Nothing a test does touches the real user folder:
// the test programs' main() already points HOME and the XDG folders into a temporary folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace KvTest
{
    class eTempTree
    {
    public:
        eTempTree();
        ~eTempTree();
        eTempTree(const eTempTree&) = delete;
        eTempTree& operator=(const eTempTree&) = delete;

        const std::filesystem::path& Root() const { return root; }
        std::filesystem::path Base() const { return root / "base"; }
        std::filesystem::path User() const { return root / "user"; }

        // Writes a file below the root, creating its folders; returns its full path.
        std::filesystem::path Write(std::string_view relative, std::string_view content) const;
        std::string Read(std::string_view relative) const;

    private:
        std::filesystem::path root;
    };

    // Points HOME, the XDG folders and TMPDIR into a fresh temporary folder for the whole process
    // (the test programs' main() and the benchmark programs call it first), and removes it again.
    void SetUpProcessTempDir();
    void TearDownProcessTempDir();

    // The process-wide temporary folder that main() made for this test program.
    const std::filesystem::path& ProcessTempDir();

    // The shipped resource tree.
    std::filesystem::path GameData();
}
