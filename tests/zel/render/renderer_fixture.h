// The renderer's tests run on a real device layer: "null" records and draws nothing, "gl45" draws
// with llvmpipe on an EGL surfaceless context. A fixture owns a private folder tree (resource tree
// and user folder), the device as the global render device and the device's acquire; its end
// releases everything the renderer made so the next test starts from nothing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/material.h"

namespace KvRenderTest
{
    class eRendererFixture : public testing::Test
    {
    protected:
        void SetUp() override { Start("null"); }
        void TearDown() override { Stop(); }

        // Mounts the tree (write files below Tree().Base() first), makes the device, acquires it.
        void Start(const std::string& deviceName);
        void Stop();
        // Release and acquire again (a device reset).
        void Reacquire();

        KvTest::eTempTree& Tree() { return tree; }
        Render::eHwDevice* Device() const { return device.get(); }

    private:
        KvTest::eTempTree tree;
        std::unique_ptr<Render::eHwDevice> device;
        Render::eHwDevice* saved = nullptr;
        bool started = false;
    };

    // Console lines written while it lives (kind, text).
    class eConsoleCapture
    {
    public:
        eConsoleCapture();
        ~eConsoleCapture();
        std::vector<std::string> Lines() const;
        bool Has(const std::string& text) const;

    private:
        int32_t savedSwitches[4] = {};
    };

    // "gl45" with a shader "colour" in the tree: VS passes a float2 clip position and a float4
    // colour, PS returns the colour.
    class eColourShaderFixture : public eRendererFixture
    {
    protected:
        void SetUp() override;
    };

    // A material that binds the colour shader and nothing of the material shaders.
    struct eColourShaderMaterial : Render::eMaterial
    {
        // Loads the shaders; false when either fails.
        bool Load();
        // Unbinds what the draws left bound and lets the shaders go.
        void Drop();
        void Begin(uint32_t) override;
        void Apply(int32_t, Render::ePrimitive&) override {}
        void EndPass(int32_t, Render::ePrimitive&) override {}

        Render::eHwShaderVertex* vs = nullptr;
        Render::eHwShaderPixel* ps = nullptr;
    };

    // Four bytes B, G, R, A of the back buffer's pixel (x, y) on "gl45".
    std::vector<uint8_t> BackBufferPixel(Render::eHwDevice* device, int32_t x, int32_t y);
}
