// Sub-mesh records of model files ("SUBM" and "MESH") on hostile bytes: the first byte picks the
// record, the rest is the record after its tag. A record the reader takes must be written as a
// "SUBM" record that reads back to the same record, byte for byte when written again. A crash, a
// read outside the bytes, a fatal error, a hang or memory that grows with a claimed count is a
// finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "io/stream.h"
#include "zel/render/sub_mesh.h"

namespace
{
    std::string Written(const Render::eSubMeshEntry& entry)
    {
        IO::eMemoryStream out;
        Render::WriteSubMeshRecord(entry, out);
        return out.Content();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const bool legacy = (data[0] & 1) != 0;
        IO::eBufferStream stream(data + 1, size - 1);
        Render::eSubMeshEntry entry;
        const bool read = legacy ? Render::ReadLegacySubMeshRecord(entry, stream) : Render::ReadSubMeshRecord(entry, stream);
        if (!read)
        {
            KV_FUZZ_CHECK(entry.info == nullptr);
            return;
        }
        const std::string first = Written(entry);
        if (!first.empty())
        {
            IO::eBufferStream back(first.data() + 4, first.size() - 4);
            Render::eSubMeshEntry again;
            KV_FUZZ_CHECK(Render::ReadSubMeshRecord(again, back));
            KV_FUZZ_CHECK(Written(again) == first);
            Render::ReleaseSubMesh(again);
        }
        Render::ReleaseSubMesh(entry);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
