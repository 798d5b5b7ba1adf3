#pragma once
// A private base folder for one localisation test: files written below it are mounted into the
// repository ("resource/..." and "localizations/..."); the repository is emptied at the end.

#include "io/repository.h"
#include "io/resource_name.h"
#include "support/temp_tree.h"

#include <string>
#include <string_view>

namespace L10nTest
{
    class eL10nTree
    {
    public:
        eL10nTree()
        {
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
        }
        ~eL10nTree() { IO::Repository::Clear(); }

        // Writes base/<relative> and mounts the base folder's trees again.
        void File(std::string_view relative, std::string_view content)
        {
            tree.Write("base/" + std::string(relative), content);
            Mount();
        }
        void Mount()
        {
            IO::Repository::Clear();
            IO::Repository::MountFolder(eResourceName(tree.Base().string() + "/resource/"), "resource/");
            IO::Repository::MountFolder(eResourceName(tree.Base().string() + "/localizations/"), "localizations/");
        }
        KvTest::eTempTree& Tree() { return tree; }

    private:
        KvTest::eTempTree tree;
    };
}
