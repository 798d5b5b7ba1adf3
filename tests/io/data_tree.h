#pragma once
// A private resource tree for one test: a temporary base folder whose "resource/" files are mounted
// into the repository, and a user folder. The repository is emptied again at the end.

#include <memory>
#include <string>
#include <string_view>

#include "io/repository.h"
#include "io/resource_name.h"
#include "io/storage.h"
#include "io/stream.h"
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

    // The whole data of a registered name.
    inline std::string ReadAll(const eResourceName& name)
    {
        std::unique_ptr<IO::eStream> s(IO::Repository::Open(name, IO_READ));
        std::string text(static_cast<size_t>(s->Length()), '\0');
        s->Read(text.data(), static_cast<uint32_t>(text.size()));
        return text;
    }

    // A repository entry whose data lives in memory (written by registering a copy).
    struct eMemoryStorage : IO::eStorage
    {
        std::string data;
        std::unique_ptr<IO::eStream> OpenStream(uint16_t) override
        {
            auto s = std::make_unique<IO::eMemoryStream>(data.size() + 1);
            s->Write(data.data(), static_cast<uint32_t>(data.size()));
            s->Seek(0);
            return s;
        }
        std::string Path() const override { return "memory"; }
        std::unique_ptr<eStorage> CreateSame() const override { return std::make_unique<eMemoryStorage>(); }
        void CopyFrom(const eStorage& other) override
        {
            eStorage::CopyFrom(other);
            data = static_cast<const eMemoryStorage&>(other).data;
        }
        bool IsAbstract() const override { return true; }
    };
}
