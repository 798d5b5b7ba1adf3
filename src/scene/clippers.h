#pragma once
// Camera clippers: the part of the map a player may use. A clipper holds the world rectangle that
// entities and projectiles may not leave, the pather rectangle of path planning, the haze rectangle
// around it, the camera rectangle and the camera's distance and view-angle ranges. A map names any
// number of clippers; each of the 18 players uses a copy of one of them, and the common clipper
// serves entities without a player and seeds clippers created by name.
//
// The clippers live for one battle: Reset runs at every scene creation and ResetBattleState forgets
// them. Nothing locks them: the scene's loading and mission logic change them on the step's thread,
// simulation and painting read them.
//
// The camera limits keep the scene camera's distance and view angle inside the bands read from the
// registry under "camera_clip/" while `cam_clip` is on.

#include "base/event.h"
#include "data/dda/accessors.h"
#include "data/dda/container.h"
#include "geometry/bounding_object.h"
#include "text/tag.h"

#include <array>
#include <cstdint>
#include <string>

class eSDLReader;
class eSDLWriter;

template <class T>
struct tRange
{
    T min{};
    T max{};
    bool operator==(const tRange&) const = default;
};

template <>
struct DDA::eAccessor<tRange<float>> : DDA::eBytesAccessor<tRange<float>>
{
    static void Write(eSDLWriter& w, const tRange<float>& v, const DDA::eAttributes& a);
    static void Read(eSDLReader& r, tRange<float>& v, const DDA::eAttributes& a);
    static void Text(const tRange<float>& v, std::string& out, const DDA::eAttributes& a);
};

template <>
struct DDA::eAccessor<eBoundingBox2>
{
    static void Write(eSDLWriter& w, const eBoundingBox2& v, const DDA::eAttributes& a);
    static void Read(eSDLReader& r, eBoundingBox2& v, const DDA::eAttributes& a);
    static void Text(const eBoundingBox2& v, std::string& out, const DDA::eAttributes& a);
    static void Pack(const eBoundingBox2& v, DDA::eValue& h);
    static void Unpack(const DDA::eValue& h, eBoundingBox2& v);
};

namespace Events::Scene
{
    // The local player's clipper changed.
    using cmSceneClipUpdated = eGenericEvent<4092>;
}

namespace Scene
{
    class eSceneEntity;

    enum eClipBox : int32_t
    {
        CLIP_WORLD = 0,
        CLIP_PATHER = 1,
        CLIP_CAMERA = 2,
    };

    class eClipper : public DDA::eServer
    {
    public:
        eClipper();

        const char* GetClassName() const override { return "Scene::eClipper"; }
        void Properties() override;

        // Moves the point inside the world rectangle shrunk by the margin and into the height band
        // [margin - 1024, 4096 - margin]; the upper bound wins where the bounds cross.
        bool Clamp(float (&point)[3], float margin) const;
        // Cuts the segment from the origin at the world box (height -1024 ... 4096).
        bool ClampSegment(const float (&origin)[3], float (&point)[3]) const;
        // Rectangles and ranges, not the name.
        void CopyFrom(const eClipper& other);
        // Rectangles, ranges and name.
        void Assign(const eClipper& other);
        const eBoundingBox2& GetBox(int32_t kind) const;
        void SetBox(int32_t kind, const eBoundingBox2& box);
        void Include(const eClipper& other);
        bool Intersect(const eClipper& other);
        void RecomputeHaze();

        eBoundingBox2 world;
        eBoundingBox2 pather;
        eBoundingBox2 haze;
        eBoundingBox2 camera;
        tRange<float> viewAngle;
        tRange<float> distance;
        eTag name;
    };

    class eClippers : public DDA::eNamedVector<eClipper>
    {
    public:
        static constexpr int kPlayers = 18;

        eClippers();
        ~eClippers() override;

        const char* GetClassName() const override { return "Scene::eClippers"; }
        DDA::eServer* CreateElement(std::string_view text) override;

        void Reset();
        void UpdateCommon();
        void EnsureAuto();
        eClipper& Find(const eTag& tag);
        eClipper& FindOrCommon(const eTag& tag);
        // Player numbers of 18 and above are refused with a warning.
        void SetPlayerClip(uint8_t player, const eClipper& clipper);
        void SetClipForAll(const eTag& tag);
        void SetDebugClip(const eTag& tag) { debugClip = tag; }
        const eClipper& ForEntity(const eSceneEntity* entity) const;
        // The local player's clipper, or the common one without a local player.
        const eClipper& Local() const;

        void ApplyCameraDistance(float distance);

        // The scene-file blocks: "Clips" (the list), "ClipForAll" and the obsolete "Clip".
        void ReadClipsBlock(eSDLReader& reader);
        void ReadClipForAllBlock(eSDLReader& reader);
        void ReadObsoleteClipBlock(eSDLReader& reader);
        void WriteClipsBlock(eSDLWriter& writer);
        bool WriteClipForAllBlock(eSDLWriter& writer);

        eClipper common;
        std::array<eClipper, kPlayers> players;
        eTag clipForAll;
        eTag debugClip;

    private:
        void PlayerChanged(int player);
        eClipper fallback;
    };

    eClippers& Clippers();
    // Forgets the clippers (the scene's teardown of per-battle state).
    void ResetClippers();

    // ---- camera limits

    struct eCameraLimit
    {
        float distance;
        float viewmin;
        float viewmax;
    };
    eCameraLimit& MinCameraLimit();
    eCameraLimit& MaxCameraLimit();
    void ReadCameraLimit(eCameraLimit& limit, const char* name);
    // The limit component at a camera distance, interpolated between the two limits.
    float LimitAt(float eCameraLimit::*component, float distance);

    float GetCameraDistance();
    GenericVec3& GetCameraTarget();
    void SetCameraTarget(float x, float y);
    float GetCameraViewAngle();
    void SetCameraViewAngle(float degrees);
    float GetCameraYaw();
    void SetCameraYaw(float degrees);
    float GetCameraFov();
    void SetCameraFov(float degrees);
    void ResetCamera();

    // The camera's update with the name of the changed value ("Distance", "ViewAngle", "YawAngle",
    // "FOV", "Position"); the renderer's camera installs its own, tests observe it.
    using eCameraUpdateHook = std::function<void(const char* changed)>;
    void SetCameraUpdateHook(eCameraUpdateHook hook);
    void CameraUpdate(const char* changed);

    // Installs the scene services of the clippers, the map border and the fader.
    void InstallCameraServices();
}
