#pragma once
// Typed access to vertex elements whose layout is known only at run time. Registered element kinds
// recognise their elements once, when a declaration is made, and record where each lies per stream
// and usage index; an access is then one table read and a bounds check. A failing access is the
// fatal "Invalid vertex element": code that may meet meshes without an element asks
// VertexElementCount first.
//
// Kinds register at static start-up: Position 0, Normal 1, Color 2, SkinBone 3, TexCoord 4,
// Tangent 5, WindParams 6. Afterwards the list is only read.

#include "geometry/mesh_clipper_vertex_access.h"
#include "geometry/vector.h"
#include "zel/render/sub_mesh.h"
#include "zel/render/vertex_declaration.h"

#include <cstdint>
#include <vector>

namespace Render
{
    class eVertexElementInfo
    {
    public:
        eVertexElementInfo();
        virtual ~eVertexElementInfo();
        eVertexElementInfo(const eVertexElementInfo&) = delete;
        eVertexElementInfo& operator=(const eVertexElementInfo&) = delete;

        virtual bool Accept(const eVertexElement& element, eVertexElementAccess& access) const;
        virtual bool Matches(const eVertexElement& element) const { return false; }

        // The position in the kind list; -1 while not registered.
        int32_t Index() const { return index; }

    private:
        int32_t index = -1;
    };

    class eVEI_Position : public eVertexElementInfo { public: bool Matches(const eVertexElement& e) const override; };
    class eVEI_Normal : public eVertexElementInfo { public: bool Matches(const eVertexElement& e) const override; };
    class eVEI_Color : public eVertexElementInfo { public: bool Matches(const eVertexElement& e) const override; };
    class eVEI_TexCoord : public eVertexElementInfo { public: bool Matches(const eVertexElement& e) const override; };
    class eVEI_Tangent : public eVertexElementInfo { public: bool Matches(const eVertexElement& e) const override; };
    class eVEI_SkinBone : public eVertexElementInfo
    {
    public:
        bool Accept(const eVertexElement& element, eVertexElementAccess& access) const override;
    };
    class eVEI_WindParams : public eVertexElementInfo
    {
    public:
        bool Accept(const eVertexElement& element, eVertexElementAccess& access) const override;
    };

    namespace VertexKinds
    {
        const eVertexElementInfo& Position();
        const eVertexElementInfo& Normal();
        const eVertexElementInfo& Color();
        const eVertexElementInfo& SkinBone();
        const eVertexElementInfo& TexCoord();
        const eVertexElementInfo& Tangent();
        const eVertexElementInfo& WindParams();
    }
    // The registered kinds in registration order.
    int32_t VertexElementKindCount();
    const eVertexElementInfo* VertexElementKind(int32_t index);

    int32_t VertexElementCount(const eVertexDeclaration& declaration, const eVertexElementInfo& kind);
    // Fatal "Invalid vertex element" for an unregistered kind, a usage index outside 0..7, an absent
    // element or one whose value would run past the stream's vertex.
    uint64_t VertexElementOffset(const eVertexDeclaration& declaration, int32_t stream, const eVertexElementInfo& kind,
                                 int32_t usageIndex, uint64_t valueSize);

    // Typed accessors over one vertex of stream 0 (set k of the texture coordinates).
    GenericVec3 ReadPosition(const eVertexDeclaration& d, const void* vertex);
    void WritePosition(const eVertexDeclaration& d, void* vertex, const GenericVec3& value);
    GenericVec3 ReadNormal(const eVertexDeclaration& d, const void* vertex);
    void WriteNormal(const eVertexDeclaration& d, void* vertex, const GenericVec3& value);
    uint32_t ReadColor(const eVertexDeclaration& d, const void* vertex);
    void WriteColor(const eVertexDeclaration& d, void* vertex, uint32_t value);
    GenericVec2 ReadTexCoord(const eVertexDeclaration& d, const void* vertex, int32_t set);
    void WriteTexCoord(const eVertexDeclaration& d, void* vertex, int32_t set, const GenericVec2& value);
    void ReadTangent(const eVertexDeclaration& d, const void* vertex, float out[4]);
    void WriteTangent(const eVertexDeclaration& d, void* vertex, const float value[4]);
    void ReadWindParams(const eVertexDeclaration& d, const void* vertex, float out[4]);
    void WriteWindParams(const eVertexDeclaration& d, void* vertex, const float value[4]);

    // The same layout as the geometry routines (mesh clipper, land cut) read it: per stream the
    // vertex size and where positions, normals, colours and texture sets lie.
    VertexAccess::eLayout GeometryLayoutOf(const eVertexDeclaration& declaration);

    // What a vertex lock needs of a model mesh: its vertices locked for reading, its shared
    // declaration (none when its sub-meshes have layouts of their own), counts and sub-meshes.
    class eLockableMesh
    {
    public:
        virtual ~eLockableMesh() = default;
        virtual uint8_t* LockVertices() = 0;
        virtual void UnlockVertices() = 0;
        virtual const eVertexDeclaration* VertexData() const = 0;
        virtual uint32_t VertexCount() const = 0;
        virtual uint32_t VertexSize() const = 0;
        virtual const std::vector<eSubMeshEntry>& SubMeshes() const = 0;
    };

    struct eVertexRef
    {
        uint8_t* address = nullptr;
        const eVertexDeclaration* declaration = nullptr;
        int32_t stream = 0;
    };

    // A read lock over a mesh's vertices. It does not own the mesh; unlocking twice is harmless.
    class eBufferLock
    {
    public:
        eBufferLock() = default;
        ~eBufferLock() { Unlock(); }
        eBufferLock(const eBufferLock&) = delete;
        eBufferLock& operator=(const eBufferLock&) = delete;

        void Lock(eLockableMesh& mesh);
        // Vertex i with its declaration: base + i x stride with a shared declaration, else the
        // declaration of the sub-mesh holding i (null address outside every sub-mesh).
        eVertexRef Vertex(uint32_t i) const;
        void Unlock();

        eLockableMesh* mesh = nullptr;
        const eVertexDeclaration* declaration = nullptr;
        uint8_t* base = nullptr;
        uint32_t vertexCount = 0;
        bool locked = false;
        uint32_t stride = 0;
        int32_t stream = 0;
    };
}
