// The device check scene: a lit, textured cube drawn through the hardware render interface into an
// off-screen target. Tests compare its image with a stored one; the benchmark draws many copies to
// measure the cost of the layer. The shader source is "resource/shader/first_frame.hlsl".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zel/render/device/hw_device.h"

namespace Render
{
    class eFirstFrame
    {
    public:
        // Builds the mesh, texture, states, shaders and a size x size A8R8G8B8 target with depth.
        // `ok` is false (and `error` set) when the shader does not compile.
        eFirstFrame(eHwDevice* device, const std::string& shaderSource, uint32_t size = 256);
        ~eFirstFrame();
        eFirstFrame(const eFirstFrame&) = delete;
        eFirstFrame& operator=(const eFirstFrame&) = delete;

        // Clears and draws `copies` cubes (one large cube for 1, a grid of small ones otherwise), each
        // one draw call with its own constants, turned by `angle` radians.
        void Draw(eHwDeviceContext* context, float angle, uint32_t copies = 1);
        // Draw in two parts, for callers that issue each copy themselves (the renderer's layers):
        // binding, clearing and the shared settings, then one copy of `copies`.
        void Begin(eHwDeviceContext* context);
        void DrawCopy(eHwDeviceContext* context, float angle, uint32_t index, uint32_t copies);
        // The world-view-projection matrix of copy `index` of `copies`, transposed for upload (16 floats).
        void CopyMatrices(float angle, uint32_t index, uint32_t copies, float out[32]) const;

        eHwSurface* Target() const { return target; }
        eHwSurface* Depth() const { return depth; }
        // The cube's vertex format (bound by Begin; a caller drawing copies itself binds it too).
        eHwVertexFormat* Format() { return &format; }
        const std::vector<uint8_t>& VertexShaderCode() const { return vsCode; }
        const std::vector<uint8_t>& PixelShaderCode() const { return psCode; }
        bool ok = false;
        std::string error;

        struct eVertex
        {
            float position[3];
            float normal[3];
            float uv[2];
        };
        static std::vector<eVertex> CubeVertices();
        static std::vector<uint16_t> CubeIndices();
        // 64 x 64 BGRA checkerboard.
        static std::vector<uint8_t> CheckerTexture();

    private:
        eHwDevice* device;
        uint32_t size;
        eHwSurface* target = nullptr;
        eHwSurface* depth = nullptr;
        eHwTexture* texture = nullptr;
        eHwBufferVertex* vertices = nullptr;
        eHwBufferIndex* indices = nullptr;
        eHwShaderVertex* vs = nullptr;
        eHwShaderPixel* ps = nullptr;
        eHwStateSampler* sampler = nullptr;
        eHwStateRasterizer* rasterizer = nullptr;
        eHwStateDepthStencil* depthState = nullptr;
        eHwStateBlend* blend = nullptr;
        eHwVertexFormat format;
        std::vector<uint8_t> vsCode, psCode;
    };
}
