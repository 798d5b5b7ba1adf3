#pragma once
// Materials: how a primitive is drawn - which textures are bound, how the result is blended or
// alpha-tested, which shader variant is used and which constants are set. Everything drawn
// carries one. A material is used in four moments:
//   1. PreparePrimitive, when a primitive that uses it is queued: writes the primitive's FeatureWord
//      (kept in its material-mode word) and pass count (one pass per eight lights);
//   2. Begin / End, around a run of primitives with the same material and FeatureWord: samplers,
//      blend state and batch-wide textures;
//   3. Apply / EndPass, for each pass of each primitive: textures, constants, lights, shaders;
//   4. SortKey, when the renderer sorts.
// The material classes derive from eMaterial and keep every operation they do not replace.
//
// Begin, Apply, EndPass and End work on the calling thread's device context, so render workers
// use materials for different contexts at once; a material's fields are configured before it is
// drawn and not locked.

#include "data/dda/server.h"
#include "data/resource.h"
#include "io/resource_name.h"
#include "zel/render/material_texture.h"
#include "zel/render/shader_features.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class eBitmap;
class eSurface;
struct BitmapFrame;
struct Matrix4x3;

namespace Render
{
    class ePrimitive;

    enum MaterialMode : uint32_t
    {
        MODE_NONE = 0,
        MODE_TEST_EQUAL = 1,
        MODE_TEST_DITHER = 2,
        MODE_TEST = 3,
        MODE_BLEND = 4,
        MODE_BLEND_PREMULTIPLIED = 5,
        MODE_ADD = 6,
        MODE_ADD_NOSMOOTH = 7,
        MODE_SUB = 8,
        MODE_MOD2X = 9,
        MODE_MOD = 10,
        MODE_MIN = 11,
        MODE_MAX = 12,
    };
    // "NONE" ... "MAX" for 0..12.
    const char* MaterialModeName(uint32_t mode);

    enum MaterialFlags : uint32_t
    {
        MF_FILTERED = 0x1,
        MF_UV_FROM_POSITION = 0x2,
        MF_SPECIAL = 0x4,
        MF_BUMP = 0x8,
        MF_ALPHA_ONLY = 0x10,
        MF_MODE_MASK = 0x1E0,
        MF_SKINNED = 0x200,
        MF_WIND = 0x400,
        MF_GLOBAL_WIND = 0x800,
        MF_LIGHT_MODE = 0x1000,
        MF_GLOW = 0x2000,
        MF_NO_LIGHT = 0x4000,
        MF_RIM_LIGHT = 0x8000,
        MF_TRANSLUCENCY = 0x10000,
        MF_EMITS_HEAT = 0x20000,
        MF_NO_OUTLINES = 0x40000,
        MF_FADEAWAY = 0x80000,
        MF_VS_FADEAWAY = 0x100000,
        MF_WRAP = 0x200000,
        MF_ALPHA_TO_COVERAGE = 0x400000,
        MF_DXT1_OPACITY_FIX = 0x800000,
        MF_LAND_TEXTURES = 0x1000000,
        MF_GROUND_DECAL = 0x2000000,
        MF_CLIP_BY_UV = 0x4000000,
    };
    constexpr uint32_t kDefaultMaterialFlags = MF_FILTERED | MF_WRAP;

    // Primitive flags the materials read.
    enum eMaterialPrimitiveFlag : uint32_t
    {
        PRIM_HAZE_CANDIDATE = 0x1,
        PRIM_DITHER = 0x8,
        PRIM_NO_HAZE = 0x40,
        PRIM_NO_SHADOWS = 0x100,
        PRIM_UNLIT = 0x200,
        PRIM_KEEP_WORLD = 0x1000,
        PRIM_INSTANCED = 0x10000,
        PRIM_HEAT_MASK = 0x100000,
        PRIM_OUTLINE_MASK = 0x200000,
    };

    struct MaterialStage
    {
        std::string name;
        eResourceName texturePath;
        int32_t samplerSlot = 0;
    };

    struct MaterialSortKey
    {
        uint32_t textureHash = 0;
        uint32_t flags = 0;
        uint32_t features = 0;
        uint32_t extra = 0;
    };

    // The specular light a primitive is drawn with (the render context's override, else the one
    // chosen for the primitive); intensity 1 and power 1 until the light manager supplies them.
    struct eSpecularLight
    {
        float intensity = 1.0f;
        float power = 1.0f;
    };
    using eSpecularLightSource = eSpecularLight (*)(const ePrimitive& primitive);
    void SetSpecularLightSource(eSpecularLightSource source);
    eSpecularLight SpecularLightOf(const ePrimitive& primitive);

    // The primitive's light setup: uploads its lights first .. first + count - 1 (mode bit 0: the
    // first pass; bit 1: from material flag bit 12). Nothing until the light manager installs it.
    using eLightSetup = void (*)(ePrimitive& primitive, uint32_t mode, uint32_t first, uint32_t count);
    void SetLightSetup(eLightSetup setup);

    // The view-space depth surface of the render context's depth reconstruction layer, or null.
    using eDepthSurfaceSource = eSurface* (*)();
    void SetDepthSurfaceSource(eDepthSurfaceSource source);

    // The two global land textures and the world rectangle (x0, y0, x1, y1) they cover.
    struct eGlobalLandTextures
    {
        eMaterialTexture first;
        eMaterialTexture second;
        float rect[4] = {0, 0, 1, 1};
    };
    eGlobalLandTextures& GlobalLandTextures();
    // The environment map used where a material has no environment stage texture; none here.
    eMaterialTexture* GlobalEnvironmentTexture();

    class eMaterial : public eResource, public DDA::eServer
    {
    public:
        eMaterial();
        ~eMaterial() override;
        eMaterial(const eMaterial&) = delete;
        eMaterial& operator=(const eMaterial&) = delete;

        const char* GetClassName() const override { return "Render::eMaterial"; }

        void Write(eSDLWriter& writer, const eResource* prototype) override;
        void ReadBlock(int32_t kind, eSDLReader& reader) override;
        bool NeedsOwnCopy(uint32_t mode) const override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        virtual void CopyMaterial(const eMaterial& other);
        virtual void SetStageTexture(int32_t index, const eResourceName& name);
        virtual eBitmap* GetStageBitmap(int32_t index) const;
        virtual eSurface* GetStageSurface(int32_t index);
        virtual int32_t StageCount() const { return int32_t(textures.size()); }
        virtual void Begin(uint32_t featureWord);
        virtual void End(uint32_t featureWord);
        virtual void Apply(int32_t pass, ePrimitive& primitive);
        virtual void EndPass(int32_t pass, ePrimitive& primitive);
        virtual uint32_t BaseFeatures() const { return 1u << 24; }
        virtual void PreparePrimitive(ePrimitive& primitive, uint32_t requestFlags, uint32_t extra);
        virtual void UpdateTextures();
        virtual void RequestTextures(bool flag);
        virtual void ReleaseTextures();
        virtual void OnTexturesChanged() {}
        virtual const char* TypeName() const { return "simple"; }
        virtual void SortKey(MaterialSortKey& key);
        virtual void SaveToStream(IO::eStream& stream) const;
        virtual void LoadFromStream(IO::eStream& stream);
        virtual void DeriveCompanionTextures() {}
        virtual int32_t FogKind(const ePrimitive& primitive) const;
        virtual void SetShaders(int32_t pass, ePrimitive& primitive);
        virtual ShaderKey ComputeShaderKey(int32_t pass, const ePrimitive& primitive);
        virtual void SetPixelConstants(const ePrimitive& primitive, int32_t layer);

        // What the renderer core's layers and mesh copies ask: the flags word (the low half of the
        // layer key), the first stage's surface (sort ties) and an own copy for a mesh copy of the
        // mode (null: share this one).
        uint32_t Flags() const { return flags; }
        virtual const void* FirstTexture() const;
        virtual eMaterial* CopyForMode(int32_t mode);

        void SetMode(uint32_t mode) { flags = (flags & ~MF_MODE_MASK) | (mode & 0xF) << 5; }
        uint32_t Mode() const { return (flags & MF_MODE_MASK) >> 5; }
        void SaveMode();
        void RestoreMode();
        void ModeFromBitmap(eBitmap* bitmap);
        void SetDiffuseTexture(const eResourceName& name, uint32_t loadKind, uint32_t textureFlags);
        void SetDiffuseBitmap(eBitmap* bitmap, uint32_t loadKind);
        void SetDiffuseSurface(eSurface* surface);
        void SetTextureMatrix(const float (&matrix)[16]);
        void ClearTextureMatrix();
        const BitmapFrame* FrameRecord(int32_t frame);
        bool HasNoDiffuse() const;
        bool WantsAlphaToCoverage(bool dither) const;
        void RebuildTextures();
        void ComputeTextureHash();
        void ApplyBlendState(bool forceBlend, bool dither);
        // The mode ApplyBlendState keys its blend state with.
        uint32_t BatchBlendMode(bool forceBlend, bool dither) const;
        void CopySettings(const eMaterial& other, uint32_t mode);
        // The keyword handling of ReadBlock: ids 1040.. of the material keyword list.
        void ReadKeyword(int32_t id, eSDLReader& reader);
        // A stage texture block: the stage named exactly as the keyword's text.
        void ReadStageTexture(const char* stageName, eSDLReader& reader);
        void ReadStageTextureAt(int32_t index, eSDLReader& reader);
        // Empties the texture list and makes one empty texture per stage (unless deferTextures).
        void ResetTextureList();
        int32_t StageIndex(const char* name) const;
        bool StageHasPath(int32_t index) const;
        bool StageHasTexture(int32_t index) const;

        std::vector<MaterialStage> stages;
        uint8_t deferTextures = 0;
        eMaterialTextures textures;
        std::unique_ptr<BitmapFrame> frameRecord;
        int32_t alphaRef = 127;
        int32_t textureHash = -1;
        uint32_t flags = kDefaultMaterialFlags;
        uint16_t state = 0;
        float intensity = 1.0f;
        float glowAmount = 1.0f;
        uint32_t translucencyColour = 0;
        float translucencyAmount = 1.0f;
        float fadeStart;
        float fadeDepth;

        static constexpr uint16_t kStateModeSaved = 0x10;
        static constexpr uint16_t kStateHashValid = 0x20;
    };

    // The material keyword list (1040 "diffuse" ... 1056 "Dxt1OpacityFix").
    const eSDLKeyword* MaterialKeywords();

    // Constant uploads shared with other material classes.
    void SetTextureMatrixConstants(const float* matrix, const float* colour);
    void SetWorldMatrixConstants(const Matrix4x3& transform);

    // A texture variant's mark: a marked variant draws the material in mode 3 (the mode before it
    // is kept once), an unmarked one brings the kept mode back.
    void ApplyVariantMode(eMaterial& material, bool marked);
}
