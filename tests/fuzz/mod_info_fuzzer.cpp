// Mod descriptions on hostile text, as the mods folder and subscribed workshop items bring
// "mod.info": two local mods and a workshop item written to folders of their own, loaded as a scan
// loads them (in the reader's exception mode: a broken description is reported and the mod
// skipped), written out again, ordered by their requirements and applied over the resource tree
// with their "Delete" entries. A fatal report, a crash, undefined arithmetic, a hang, unbounded
// memory, an order that adds or repeats a mod, a version that does not read back to itself or a
// file removed outside the resource tree is a finding.
//
// Input: cut at NUL bytes into the descriptions of "mods/alpha/", "mods/beta/" and the workshop
// item "workshop/987654321/".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/sdl_writer.h"
#include "fuzz_support.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "mod/mod.h"

namespace
{
    struct eFolder
    {
        const char* name;
        int32_t kind;
    };
    const eFolder kFolders[] = {{"mods/alpha/", Mod::MOD_LOCAL},
                                {"mods/beta/", Mod::MOD_LOCAL},
                                {"workshop/987654321/", Mod::MOD_WORKSHOP}};
    std::filesystem::path top;

    void Write(const std::filesystem::path& file, std::string_view bytes)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    void SetUp()
    {
        // The fuzz process folder (fuzz_support.h): nothing outside it is touched.
        top = std::filesystem::path(std::getenv("TMPDIR")) / "modfuzz";
        for (const eFolder& folder : kFolders)
            Write(top / folder.name / "resource/set/game.set", "{game}");
        Write(top / "mods/beta/1.pat", "");
        Mod::SetModsFolder((top / "mods").string() + "/");
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, std::size(kFolders));
        parts.resize(std::size(kFolders));
        for (size_t i = 0; i < std::size(kFolders); ++i)
            Write(top / kFolders[i].name / "mod.info", parts[i]);
        for (const eFolder& folder : kFolders)
            (void)Mod::Load(eResourceName((top / folder.name).string()), folder.kind, true);

        std::vector<Mod::eModId> ids;
        for (Mod::eMod* mod : Mod::LoadedMods())
        {
            ids.push_back(mod->id);
            (void)mod->IsVersionCompatible();
            for (const Mod::eVersion* version : {&mod->minGameVersion, &mod->maxGameVersion})
                KV_FUZZ_CHECK(version->empty() || Mod::ParseVersion(Mod::VersionToString(*version)) == *version);
            IO::eMemoryStream out;
            eSDLWriter writer(out);
            mod->Write(writer, nullptr);
            writer.Close();
            (void)Mod::DisplayName(mod->id);
        }
        KV_FUZZ_CHECK(ids.size() <= std::size(kFolders));
        std::vector<Mod::eModId> ordered = ids;
        Mod::OrderByDependencies(ordered);
        KV_FUZZ_CHECK(ordered.size() <= ids.size());
        for (size_t i = 0; i < ordered.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                KV_FUZZ_CHECK(ordered[i].name != ordered[j].name);
        for (const Mod::eModId& id : ordered)
            if (Mod::eMod* mod = Mod::FindMod(id))
                mod->Apply(-1);
        std::vector<Mod::eModId> missing, notApplied;
        (void)Mod::CheckApplied(ids, &missing, &notApplied);
        // The harness's own folders stay whole whatever the descriptions delete.
        for (const eFolder& folder : kFolders)
            KV_FUZZ_CHECK(std::filesystem::exists(top / folder.name / "resource/set/game.set"));
        Mod::UnloadAll();
        IO::Repository::Clear();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.setUp = &SetUp, .run = &FuzzInput};
