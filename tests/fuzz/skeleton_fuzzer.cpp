// Bone and skeleton blocks on hostile text, as the "Skeleton" block of a mod's definition or a
// saved game brings them: read into a skeleton in the reader's exception mode, then used the way
// entities use a skeleton - saved bone states applied, transforms and bounds brought up to date,
// views painted at every level, bones found by path, the tree copied, written against its source
// and read back, synchronised. A malformed block ends in the one typed data error; a fatal report,
// a crash, undefined arithmetic, a hang or unbounded memory is a finding.
//
// Input: the first byte selects the save flags of the write; the rest is the skeleton's block
// content (what follows "{Skeleton").

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "fuzz_support.h"
#include "io/stream.h"

namespace
{
    const uint32_t kSaveFlags[] = {0, 0x1, 0x100, 0x101};

    // Reads the skeleton's blocks up to and including its closing "}".
    bool ReadSkeleton(eSkeleton& skeleton, const std::string& text)
    {
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            skeleton.Read(reader);
            reader.Close();
            return true;
        }
        catch (const eSDLError& error)
        {
            (void)error.what();
            return false;
        }
    }

    void Use(eSkeleton& skeleton)
    {
        skeleton.ApplyBoneSaves(false);
        skeleton.UpdateTransforms(true);
        skeleton.RecomputeBounds();
        Box3 box;
        skeleton.GetVolumeBox(box);
        for (uint8_t level = 0; level < 8; ++level)
        {
            ePaintContext context;
            context.record.lodLevel = level;
            skeleton.PaintViews(context);
        }
        skeleton.ForEachBone([&](eBone& bone) {
            const std::string path = bone.PathFrom(&skeleton);
            KV_FUZZ_CHECK(skeleton.FindByPath(path) != nullptr);
            eBoneState state;
            state.SetPath(bone, &skeleton);
            bone.CaptureState(state, &skeleton);
            bone.ApplyState(state, false);
        });
        (void)skeleton.FindByPath("../x ./..  y");
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const uint32_t saveFlags = kSaveFlags[data[0] % std::size(kSaveFlags)];
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        eEntity* owner = eReferenced::New<eEntity>();
        eSkeleton* skeleton = owner->EnsureSkeleton();
        if (ReadSkeleton(*skeleton, text))
        {
            Use(*skeleton);
            auto* copy = static_cast<eSkeleton*>(skeleton->Instantiate(2));
            KV_FUZZ_CHECK(copy != nullptr);
            copy->SyncTree(*skeleton, skeleton);
            IO::eMemoryStream out;
            {
                SceneSaveFlags() = saveFlags;
                eSDLWriter writer(out);
                copy->Write(writer, skeleton);
                writer.Close();
                SceneSaveFlags() = 0;
            }
            // The written blocks follow the keyword "Skeleton": read them back as the entity does.
            std::string written = out.Content();
            if (written.rfind("{Skeleton", 0) == 0)
            {
                auto* back = static_cast<eSkeleton*>(skeleton->Instantiate(2));
                if (!ReadSkeleton(*back, written.substr(9)))
                {
                    std::fprintf(stderr, "written skeleton does not read back:\n%s\n", written.c_str());
                    KV_FUZZ_CHECK(!"a written skeleton reads back");
                }
                back->Release();
            }
            copy->Release();
        }
        owner->Release();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
