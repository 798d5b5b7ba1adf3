#pragma once
// Decal views: sprites laid onto whatever lies under them. Until projection onto the decal targets
// lands, a decal is drawn as its sprite lying flat at the bone on the ground layer of sprites; a
// "Dynamic" decal is marked so for the projection to come.

#include "zel/render/sprite_view.h"

class eDecalView : public eSpriteView
{
public:
    static constexpr uint8_t DYNAMIC = 0x1;

    eDecalView();

    eResource* CreateSameClass() const override { return eReferenced::New<eDecalView>(); }
    void CopyFrom(const eResource& source, uint32_t copyFlags) override;
    void ReadBlock(int32_t phase, eSDLReader& reader) override;

    uint8_t decalFlags = 0;
};
