#pragma once
// The registered kinds of function objects: their names, argument names and defaults. What each
// does when it runs belongs to the subsystems that declare the matching functions.

#include <string>

#include "data/dda/function.h"
#include "text/tag.h"

class eFunctionAniPlay : public DDA::eFunctionKind<eFunctionAniPlay>
{
public:
    static constexpr const char* kName = "AniPlay";
    void DeclareArguments();
    std::string name;
    float speed = 1.0f;
    eTag boneName;
};

class eFunctionAniStop : public DDA::eFunctionKind<eFunctionAniStop>
{
public:
    static constexpr const char* kName = "AniStop";
    void DeclareArguments();
    std::string name;
};

class eFunctionClone : public DDA::eFunctionKind<eFunctionClone>
{
public:
    static constexpr const char* kName = "Clone";
    void DeclareArguments() {}
};

namespace Entity
{
    class eFunctionWatch : public DDA::eFunctionKind<eFunctionWatch>
    {
    public:
        static constexpr const char* kName = "bone_rotator/Watch";
        void DeclareArguments();
        int32_t mode = 0;
        std::string waypoint; // a waypoint identifier, remapped by the mission that runs the call
        float radius = 0.0f;
    };

    class eFunctionOn : public DDA::eFunctionKind<eFunctionOn>
    {
    public:
        static constexpr const char* kName = "speaker/Switch";
        void DeclareArguments();
        int32_t mode = 0;
    };
}

namespace Actor
{
    class eFunctionGear : public DDA::eFunctionKind<eFunctionGear>
    {
    public:
        static constexpr const char* kName = "chassis/Gear";
        void DeclareArguments();
        int32_t mode = 0;
        float speed = 0.0f;
    };

    class eFunctionLinkState : public DDA::eFunctionKind<eFunctionLinkState>
    {
    public:
        static constexpr const char* kName = "chassis/LinkState";
        void DeclareArguments();
        eTag linkName;
        bool brake = false;
    };
}

namespace DDA
{
    // Registers the kinds above, in table order (so "chassis/LinkState" is found first).
    void RegisterFunctionKinds();
}
