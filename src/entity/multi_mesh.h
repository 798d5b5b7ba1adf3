#pragma once
// The least of a mesh that mesh views (view kind 4) carry until the renderer's meshes land: vertex
// data in memory with its stride, the short-vertex flag (positions-only updates for vertices
// packed without their 12 position bytes at the front of each), a vertex range lock, the bounds,
// the stamp of the painted frame that last changed it, and the texture-coordinate shift that
// scrolling animations set. The renderer's mesh classes take over this interface.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/referenced.h"
#include "geometry/box.h"
#include "text/tag.h"

class eMeshMaterial;

class eMultiMesh : public eReferenced
{
public:
    eMultiMesh(int32_t vertexCount, int32_t stride, bool shortVertices = false);
    ~eMultiMesh() override;

    int32_t VertexCount() const { return vertexCount; }
    int32_t Stride() const { return stride; }
    bool ShortVertices() const { return shortVertices != 0; }
    // The first vertex of a range for writing, or null when the range lies outside the mesh.
    uint8_t* Lock(int32_t first, int32_t count);
    void Unlock() { locked = false; }
    bool IsLocked() const { return locked; }
    const Box3& Bounds() const { return bounds; }
    void SetBounds(const Box3& box) { bounds = box; }
    void SetUvShift(bool enable, float u, float v)
    {
        uvShiftEnabled = enable;
        uvShift[0] = u;
        uvShift[1] = v;
    }
    bool UvShiftEnabled() const { return uvShiftEnabled; }
    float UvShift(int i) const { return uvShift[i]; }
    const std::vector<uint8_t>& Vertices() const { return vertices; }

    // The scene's count of painted frames when the mesh was last changed.
    uint32_t stamp = 0;
    // The materials of the sub-meshes, in order, and the bone names the skin follows; each mesh
    // view binds the names to the bones of its own skeleton.
    std::vector<std::unique_ptr<eMeshMaterial>> materials;
    std::vector<eTag> skinBones;

private:
    std::vector<uint8_t> vertices;
    int32_t vertexCount = 0;
    int32_t stride = 0;
    uint8_t shortVertices = 0;
    bool locked = false;
    Box3 bounds;
    bool uvShiftEnabled = false;
    float uvShift[2] = {0.0f, 0.0f};
};

// The scene's count of painted frames: one more at the end of every scene paint.
uint32_t& PaintedFrameCount();
