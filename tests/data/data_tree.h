#pragma once
// A private resource tree for one test: a temporary base folder whose "resource/" files are mounted
// into the repository, and a user folder. The repository is emptied again at the end.

#include <string>
#include <string_view>

#include "io/repository.h"
#include "io/resource_name.h"
#include "support/temp_tree.h"

namespace KvDataTest
{
    class eDataTree
    {
    public:
        eDataTree()
        {
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
        }
        ~eDataTree() { IO::Repository::Clear(); }

        // Writes base/resource/<relative> and mounts the resource tree again.
        void Resource(std::string_view relative, std::string_view content)
        {
            tree.Write("base/resource/" + std::string(relative), content);
            Mount();
        }
        void Mount() { IO::Repository::MountFolder(eResourceName(tree.Base().string() + "/resource/"), "resource/"); }
        std::string Base() const { return tree.Base().string() + "/"; }
        std::string User() const { return tree.User().string() + "/"; }
        KvTest::eTempTree& Tree() { return tree; }

    private:
        KvTest::eTempTree tree;
    };
}
