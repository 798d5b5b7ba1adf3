#pragma once
// How one bone of an entity differs from the same bone of its prototype, as saved scenes and saved
// games keep it inside the skeleton's "BoneSave" blocks: transform, visibility, enabled flag,
// inverse-kinematics values, the mesh animation last applied to its mesh, and the animations
// running on it. A record finds its bone by a path of names below the skeleton's root, separated
// by one space each (the root's own name is not part of it; the root's own record has no names).
//
// Text: the path string, then {Orientation 9 numbers} {Position 3 numbers} {Value v [v2]}
// {Visible [0]} {Enabled [0]} {LastMeshAnimator "name" frame} {Animations {"name" frame speed loop
// tag} ...}; "Matrix34" is read (numbers or the reader's transform blocks) but never written.
// Saves are outside input: non-finite numbers are the reader's data error.

#include <cstdint>
#include <string>
#include <vector>

#include "entity/animation.h"
#include "text/tag.h"

class eBone;
class eSDLReader;
class eSDLWriter;

class eBoneState
{
public:
    // present
    static constexpr uint8_t ROTATION = 0x1;
    static constexpr uint8_t POSITION = 0x2;
    static constexpr uint8_t ENABLED = 0x4;
    static constexpr uint8_t VISIBLE = 0x8;
    static constexpr uint8_t VALUE = 0x10;
    static constexpr uint8_t SECOND_VALUE = 0x20;
    // state
    static constexpr uint8_t STATE_VISIBLE = 0x1;
    static constexpr uint8_t STATE_ENABLED = 0x2;

    void Read(eSDLReader& reader);
    void Write(eSDLWriter& writer) const;
    void SetPath(const eBone& bone, const eBone* root);
    eBone* FindByPath(eBone& root) const;

    bool Has(uint8_t bit) const { return (present & bit) != 0; }
    bool Visible() const { return (state & STATE_VISIBLE) != 0; }
    bool Enabled() const { return (state & STATE_ENABLED) != 0; }
    void SetVisible(bool on) { state = on ? uint8_t(state | STATE_VISIBLE) : uint8_t(state & ~STATE_VISIBLE); }
    void SetEnabled(bool on) { state = on ? uint8_t(state | STATE_ENABLED) : uint8_t(state & ~STATE_ENABLED); }

    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float position[3] = {0, 0, 0};
    float value[2] = {0, 0};
    eTag lastMeshAnimator;
    int32_t lastMeshFrame = 0;
    std::vector<eAnimationState> animations;
    uint8_t present = 0;
    uint8_t state = STATE_VISIBLE | STATE_ENABLED;
    std::string path;
};
