#include "zel/render/vertex_access.h"

#include "core/report.h"

#include <cstring>
#include <utility>
#include <vector>

namespace Render
{
    namespace
    {
        std::vector<const eVertexElementInfo*>& Kinds()
        {
            static std::vector<const eVertexElementInfo*> kinds;
            return kinds;
        }

        [[noreturn]] void Invalid()
        {
            FatalError(eReportPlace{"zel/render/vertex_access", 28}, "Invalid vertex element", APP_ERROR);
        }

        template <class T>
        T& Instance()
        {
            static T kind;
            return kind;
        }

        // Registration in the fixed order, whichever file's static start-up asks first.
        void EnsureKinds()
        {
            static const bool registered = [] {
                Instance<eVEI_Position>();
                Instance<eVEI_Normal>();
                Instance<eVEI_Color>();
                Instance<eVEI_SkinBone>();
                Instance<eVEI_TexCoord>();
                Instance<eVEI_Tangent>();
                Instance<eVEI_WindParams>();
                return true;
            }();
            (void)registered;
        }
        [[maybe_unused]] const bool kindsAtStartUp = (EnsureKinds(), true);

        const uint8_t* Element(const eVertexDeclaration& d, const void* vertex, const eVertexElementInfo& kind, int32_t usageIndex,
                               uint64_t size)
        {
            return static_cast<const uint8_t*>(vertex) + VertexElementOffset(d, 0, kind, usageIndex, size);
        }
    }

    eVertexElementInfo::eVertexElementInfo()
    {
        index = int32_t(Kinds().size());
        Kinds().push_back(this);
    }

    eVertexElementInfo::~eVertexElementInfo()
    {
        auto& kinds = Kinds();
        for (auto& kind : kinds)
            if (kind == this)
                kind = nullptr;
    }

    bool eVertexElementInfo::Accept(const eVertexElement& element, eVertexElementAccess& access) const
    {
        if (!Matches(element) || element.usageIndex >= kUsageIndices)
            return false;
        ++access.count;
        access.offsets[element.usageIndex] = element.offset;
        return true;
    }

    bool eVEI_Position::Matches(const eVertexElement& e) const { return e.usage == 0 && e.type == 2; }
    bool eVEI_Normal::Matches(const eVertexElement& e) const { return e.usage == 1 && e.type == 2; }
    bool eVEI_Color::Matches(const eVertexElement& e) const { return e.usage == 2 && e.type == 6; }
    bool eVEI_TexCoord::Matches(const eVertexElement& e) const { return e.usage == 3 && e.type == 1; }
    bool eVEI_Tangent::Matches(const eVertexElement& e) const { return e.usage == 6 && e.type == 3; }

    bool eVEI_SkinBone::Accept(const eVertexElement& e, eVertexElementAccess& access) const
    {
        if (e.usage != 4 || e.type > 2 || e.usageIndex >= kUsageIndices)
            return false;
        access.count += int32_t(e.type) + 2;
        access.offsets[e.usageIndex] = e.offset;
        return true;
    }

    bool eVEI_WindParams::Accept(const eVertexElement& e, eVertexElementAccess& access) const
    {
        if (e.usage != 8)
            return false;
        ++access.count;
        access.offsets[0] = e.offset;
        return true;
    }

    namespace VertexKinds
    {
        const eVertexElementInfo& Position()
        {
            EnsureKinds();
            return Instance<eVEI_Position>();
        }
        const eVertexElementInfo& Normal()
        {
            EnsureKinds();
            return Instance<eVEI_Normal>();
        }
        const eVertexElementInfo& Color()
        {
            EnsureKinds();
            return Instance<eVEI_Color>();
        }
        const eVertexElementInfo& SkinBone()
        {
            EnsureKinds();
            return Instance<eVEI_SkinBone>();
        }
        const eVertexElementInfo& TexCoord()
        {
            EnsureKinds();
            return Instance<eVEI_TexCoord>();
        }
        const eVertexElementInfo& Tangent()
        {
            EnsureKinds();
            return Instance<eVEI_Tangent>();
        }
        const eVertexElementInfo& WindParams()
        {
            EnsureKinds();
            return Instance<eVEI_WindParams>();
        }
    }

    int32_t VertexElementKindCount()
    {
        EnsureKinds();
        return int32_t(Kinds().size());
    }

    const eVertexElementInfo* VertexElementKind(int32_t index)
    {
        EnsureKinds();
        return index >= 0 && index < int32_t(Kinds().size()) ? Kinds()[size_t(index)] : nullptr;
    }

    int32_t VertexElementCount(const eVertexDeclaration& d, const eVertexElementInfo& kind)
    {
        const int32_t i = kind.Index();
        if (i < 0)
            return 0;
        int32_t count = 0;
        for (const auto& table : d.access)
            if (size_t(i) < table.size())
                count += table[size_t(i)].count;
        return count;
    }

    uint64_t VertexElementOffset(const eVertexDeclaration& d, int32_t stream, const eVertexElementInfo& kind, int32_t usageIndex,
                                 uint64_t valueSize)
    {
        const int32_t i = kind.Index();
        if (i < 0 || usageIndex < 0 || usageIndex >= kUsageIndices || stream < 0 || stream >= kVertexStreams)
            Invalid();
        const auto& table = d.access[size_t(stream)];
        if (size_t(i) >= table.size())
            Invalid();
        const int64_t offset = table[size_t(i)].offsets[usageIndex];
        if (offset < 0 || uint64_t(offset) + valueSize > d.streamSizes[size_t(stream)])
            Invalid();
        return uint64_t(offset);
    }

    GenericVec3 ReadPosition(const eVertexDeclaration& d, const void* v)
    {
        GenericVec3 out;
        std::memcpy(&out, Element(d, v, VertexKinds::Position(), 0, 12), 12);
        return out;
    }
    void WritePosition(const eVertexDeclaration& d, void* v, const GenericVec3& value)
    {
        std::memcpy(const_cast<uint8_t*>(Element(d, v, VertexKinds::Position(), 0, 12)), &value, 12);
    }
    GenericVec3 ReadNormal(const eVertexDeclaration& d, const void* v)
    {
        GenericVec3 out;
        std::memcpy(&out, Element(d, v, VertexKinds::Normal(), 0, 12), 12);
        return out;
    }
    void WriteNormal(const eVertexDeclaration& d, void* v, const GenericVec3& value)
    {
        std::memcpy(const_cast<uint8_t*>(Element(d, v, VertexKinds::Normal(), 0, 12)), &value, 12);
    }
    uint32_t ReadColor(const eVertexDeclaration& d, const void* v)
    {
        uint32_t out = 0;
        std::memcpy(&out, Element(d, v, VertexKinds::Color(), 0, 4), 4);
        return out;
    }
    void WriteColor(const eVertexDeclaration& d, void* v, uint32_t value)
    {
        std::memcpy(const_cast<uint8_t*>(Element(d, v, VertexKinds::Color(), 0, 4)), &value, 4);
    }
    GenericVec2 ReadTexCoord(const eVertexDeclaration& d, const void* v, int32_t set)
    {
        GenericVec2 out;
        std::memcpy(&out, Element(d, v, VertexKinds::TexCoord(), set, 8), 8);
        return out;
    }
    void WriteTexCoord(const eVertexDeclaration& d, void* v, int32_t set, const GenericVec2& value)
    {
        std::memcpy(const_cast<uint8_t*>(Element(d, v, VertexKinds::TexCoord(), set, 8)), &value, 8);
    }
    void ReadTangent(const eVertexDeclaration& d, const void* v, float out[4])
    {
        std::memcpy(out, Element(d, v, VertexKinds::Tangent(), 0, 16), 16);
    }
    void WriteTangent(const eVertexDeclaration& d, void* v, const float value[4])
    {
        std::memcpy(const_cast<uint8_t*>(Element(d, v, VertexKinds::Tangent(), 0, 16)), value, 16);
    }
    void ReadWindParams(const eVertexDeclaration& d, const void* v, float out[4])
    {
        std::memcpy(out, Element(d, v, VertexKinds::WindParams(), 0, 16), 16);
    }
    void WriteWindParams(const eVertexDeclaration& d, void* v, const float value[4])
    {
        std::memcpy(const_cast<uint8_t*>(Element(d, v, VertexKinds::WindParams(), 0, 16)), value, 16);
    }

    VertexAccess::eLayout GeometryLayoutOf(const eVertexDeclaration& d)
    {
        VertexAccess::eLayout layout;
        const std::pair<const eVertexElementInfo*, int> kinds[] = {
            {&VertexKinds::Position(), VertexAccess::ElementPosition},
            {&VertexKinds::Normal(), VertexAccess::ElementNormal},
            {&VertexKinds::Color(), VertexAccess::ElementColor},
            {&VertexKinds::TexCoord(), VertexAccess::ElementTexCoord},
        };
        for (int32_t s = 0; s < kVertexStreams; ++s)
        {
            VertexAccess::eStreamLayout& stream = layout.streams[s];
            stream.vertexSize = int32_t(d.streamSizes[size_t(s)]);
            for (const auto& [kind, element] : kinds)
            {
                const auto& table = d.access[size_t(s)];
                if (size_t(kind->Index()) >= table.size())
                    continue;
                const eVertexElementAccess& access = table[size_t(kind->Index())];
                stream.count[element] = access.count;
                for (int u = 0; u < VertexAccess::kUsages && u < kUsageIndices; ++u)
                    stream.offset[element][u] = int32_t(access.offsets[u]);
            }
        }
        return layout;
    }

    void eBufferLock::Lock(eLockableMesh& target)
    {
        Unlock();
        mesh = &target;
        base = target.LockVertices();
        declaration = target.VertexData();
        vertexCount = target.VertexCount();
        stride = target.VertexSize();
        stream = 0;
        locked = true;
    }

    eVertexRef eBufferLock::Vertex(uint32_t i) const
    {
        eVertexRef ref;
        if (!base || i >= vertexCount)
            return ref;
        if (declaration)
        {
            ref.address = base + size_t(i) * stride;
            ref.declaration = declaration;
            return ref;
        }
        const int32_t sub = mesh ? FindSubMeshOfIndex(mesh->SubMeshes(), i) : -1;
        if (sub < 0)
            return ref;
        const eVertexDeclaration* own = mesh->SubMeshes()[size_t(sub)].info->declaration;
        const uint64_t size = stride != 0 ? stride : own ? own->VertexSize() : 0;
        ref.address = base + size_t(i) * size;
        ref.declaration = own;
        return ref;
    }

    void eBufferLock::Unlock()
    {
        if (!locked)
            return;
        locked = false;
        if (mesh)
            mesh->UnlockVertices();
        base = nullptr;
        declaration = nullptr;
        vertexCount = 0;
        stride = 0;
    }
}
