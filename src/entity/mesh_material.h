#pragma once
// The least of a sub-mesh material that mesh views need until the renderer's materials land: its
// kind (5: the two-texture morph materials), its flag word (0x8000: the rim light) and, for morph
// materials, the reflected "morph_opacity" that the texture morph sets through the property layer.
// The renderer's material classes take over this interface.

#include <cstdint>

#include "data/dda/server.h"

class eMeshMaterial : public DDA::eServer
{
public:
    static constexpr uint32_t RIM_LIGHT = 0x8000;
    static constexpr int32_t KIND_TWO_TEXTURE_MORPH = 5;

    explicit eMeshMaterial(int32_t kind = 0) : kind(kind) {}
    const char* GetClassName() const override { return "eMeshMaterial"; }
    void Properties() override;
    int32_t Kind() const { return kind; }

    uint32_t flags = 0;
    float morphOpacity = 1.0f;
    // A morph material built without the property (a broken shader's): setting it is fatal.
    bool declaresMorphOpacity = true;

private:
    int32_t kind;
};
