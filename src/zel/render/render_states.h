#pragma once
// The renderer's shared device states: the three depth states of the layers' depth modes and the
// declared constant buffer 0 of the vertex and pixel stages the layers write. Made when the render device is acquired, dropped
// when it is released; until then the getters give null and the layers set nothing.
//
// Made and dropped on the main thread; the getters run on render threads between those points.

#include <cstdint>

namespace Render
{
    class eHwStateDepthStencil;

    // Registers of constant buffer 0 declared for the layers.
    constexpr uint16_t kVertexRegisters = 64;
    constexpr uint16_t kPixelRegisters = 40;

    void CreateSharedStates();
    void ReleaseSharedStates();
    // Mode 0: no test, no write; 1: less-or-equal without write; 2: less-or-equal with write.
    eHwStateDepthStencil* SharedDepthState(int32_t mode);
}
