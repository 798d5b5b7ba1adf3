#pragma once
// Level-of-detail control: named classes of distance thresholds with per-level render switches,
// read from four settings files, one per viewing situation (variant): 0 normal play, 1 direct
// control of a unit, 2 zoomed direct control, 3 scenario or interface-less viewing. The same files
// carry per-variant options (zoom scaling, grass, shadow fall-off).
//
// Classes live for the whole program: skeletons (also those of prototypes that outlive a scene)
// keep plain pointers to them, so a reload rebuilds the level lists in place and appends new
// classes. Selection keeps no state between calls.

#include <cstdint>
#include <string>
#include <vector>

struct eLODLevel
{
    static constexpr uint32_t NUMBER_MASK = 0xFF;
    static constexpr uint32_t OFF = 0x100;
    static constexpr uint32_t NO_FOG = 0x200;
    static constexpr uint32_t NO_GET_SHADOW = 0x400;
    static constexpr uint32_t NO_CAST_SHADOW = 0x800;
    static constexpr uint32_t NO_PARALLAX = 0x1000;
    static constexpr uint32_t NO_BUMP = 0x2000;
    static constexpr uint32_t NO_SPECULAR = 0x4000;

    uint32_t flags = 0;
    float distance = 0.0f;
    float parallaxStepScale = 1.0f;

    uint8_t Number() const { return uint8_t(flags & NUMBER_MASK); }
};

struct eLODClass
{
    std::string name;
    std::vector<eLODLevel> levels[4];
};

struct eLODOptions
{
    float zoomFactor = 0.0f;
    float minZoom = 2.0f;
    float grassDistance = 3000.0f;
    float grassFadeDepth = 1000.0f;
    float grassThinnerDepth = 1000.0f;
    float grassThinnerPower = 2.0f;
    float grassZoomFactor = 0.0f;
    float shadowFalloffFactor = 0.0f;
};

// The shared level returned when no level applies (number 0: the full model).
const eLODLevel& DefaultLODLevel();

// Reads the four sets in variant order; ReadLODSet reads one into list `variant` of each class.
void LoadLODSets();
void ReadLODSet(const std::string& file, const char* signature, int32_t variant);
// Empties the level lists of every class (a reload keeps the classes).
void EmptyLODLevels();
void ClearLODClasses();
eLODClass* FindLODClass(const std::string& name);
eLODOptions& LODOptions(int32_t variant = 0);

// What the viewing situation is; the scene-view paint asks it once per painted view. Until the
// in-game control exists its answers come from this record (all off: variant 0).
struct eLODViewState
{
    bool gameControl = false;
    bool manualControl = false;
    bool zoomed = false;
    float zoomRatio = 0.0f;
    bool scenarioMode = false;
    bool dialogLayerOff = false;
};
eLODViewState& LODViewState();
void UpdateLODVariant();
int32_t CurrentLODVariant(float* zoom);
void SetCurrentLODVariant(int32_t variant, float zoom);

// The model-quality option "video/model_quality": 0 high, 1 medium, 2 low.
int32_t ModelQuality();
void SetModelQuality(int32_t quality);

const eLODLevel& SelectLODLevel(const eLODClass& lodClass, float distance, float zoom, int32_t variant);
struct eLODAdjustment
{
    int32_t bias = 0;
    float distance = 0.0f;
};
eLODAdjustment AdjustLODDistance(float distance);
const std::vector<eLODLevel>& LODClassLevels(const eLODClass& lodClass);
const std::string& LODClassName(const eLODClass& lodClass);
