#pragma once
// What scene painting needs of a render context: a render state (view mask, material state word,
// outline mode and colour), lines, boxes, circles, text at a world position, sprites on a layer and
// meshes. The renderer derives its contexts from this class; until it exists the defaults draw
// nothing, and tests record what reaches them.
//
// One context is used by one thread at a time: every paint worker has its own.

#include "geometry/vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Scene
{
    class eSceneEntity;

    // A sprite stretched over the view: its resource, flags, colour and alpha, scaled by the view.
    struct ePaintSprite
    {
        std::string resource;
        uint32_t flags[2] = {0, 0};
        uint32_t color = 0xFFFFFFFF;
        uint8_t alpha = 255;
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        int32_t width = 0;
        int32_t height = 0;
        bool materialFlag0 = false;
    };

    // A band laid on the ground: its texture and the points of each strip added to the mesh.
    struct ePaintMesh
    {
        std::string texture;
        std::vector<GenericVec3> vertices;
        std::vector<size_t> strips;
    };

    class ePaintContext
    {
    public:
        virtual ~ePaintContext() = default;

        // Primitive types: 5 strips, 33 lines.
        virtual void Line(const GenericVec3& from, const GenericVec3& to, uint32_t color, int32_t primitive) {}
        // A line into the scene's debug line mesh (flushed after the overlays) or its second mesh.
        virtual void MeshLine(const GenericVec3& from, const GenericVec3& to, uint32_t color, int32_t mesh) {}
        virtual void Box(const GenericVec3& centre, const GenericVec3& halfSize, uint32_t color) {}
        virtual void Circle(const GenericVec3& centre, float radius, uint32_t color) {}
        // Markup text queued at a world position in a label slot.
        virtual void Text(const GenericVec3& position, const std::string& text, int32_t slot) {}
        virtual void Sprite(const ePaintSprite& sprite, int32_t layer) {}
        virtual void Mesh(const ePaintMesh& mesh, int32_t a, int32_t b, int32_t c) {}
        // The entity's own paint with the state below.
        virtual void PaintEntity(eSceneEntity& entity) {}

        int32_t workerIndex = 0;
        uint32_t viewMask = 0;
        uint32_t materialState = 0;
        int32_t outlineMode = -1;
        int32_t outlineColor = -1;
        int32_t viewWidth = 0;
        int32_t viewHeight = 0;
    };
}
