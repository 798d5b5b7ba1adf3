#include "zel/render/material.h"

#include "core/console_variable.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "geometry/matrix.h"
#include "io/stream.h"
#include "text/color.h"
#include "text/hash.h"
#include "text/text_utils.h"
#include "zel/render/bitmap.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/haze.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"
#include "zel/render/render_options.h"
#include "zel/render/render_primitive.h"
#include "zel/render/render_state_cache.h"
#include "zel/render/scene_layers.h"
#include "zel/render/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Render
{
    Core::eConsoleFloat r_fadeawayStart("r_fadeawayStart", 2000.0f);
    Core::eConsoleFloat r_fadeawayDepth("r_fadeawayDepth", 1000.0f);

    namespace
    {
        eSDLKeyword* gMaterialKeywordList = nullptr;
        eSDLKeyword kMkDiffuse(gMaterialKeywordList, "diffuse", 1040);
        eSDLKeyword kMkLightmap(gMaterialKeywordList, "lightmap", 1041);
        eSDLKeyword kMkBlend(gMaterialKeywordList, "Blend", 1042);
        eSDLKeyword kMkAlpharef(gMaterialKeywordList, "Alpharef", 1043);
        eSDLKeyword kMkAlphaToCoverage(gMaterialKeywordList, "AlphaToCoverage", 1044);
        eSDLKeyword kMkZBias(gMaterialKeywordList, "ZBias", 1045);
        eSDLKeyword kMkTile(gMaterialKeywordList, "Tile", 1046);
        eSDLKeyword kMkNoLight(gMaterialKeywordList, "NoLight", 1047);
        eSDLKeyword kMkGlow(gMaterialKeywordList, "Glow", 1048);
        eSDLKeyword kMkRimLight(gMaterialKeywordList, "RimLight", 1049);
        eSDLKeyword kMkTranslucency(gMaterialKeywordList, "Translucency", 1050);
        eSDLKeyword kMkEmitsHeat(gMaterialKeywordList, "EmitsHeat", 1051);
        eSDLKeyword kMkNoOutlines(gMaterialKeywordList, "No_Outlines", 1052);
        eSDLKeyword kMkColor(gMaterialKeywordList, "Color", 1053);
        eSDLKeyword kMkAmount(gMaterialKeywordList, "Amount", 1054);
        eSDLKeyword kMkFadeaway(gMaterialKeywordList, "Fadeaway", 1055);
        eSDLKeyword kMkDxt1OpacityFix(gMaterialKeywordList, "Dxt1OpacityFix", 1056);

        constexpr const char* kModeNames[13] = {"NONE",  "TEST_EQUAL", "TEST_DITHER", "TEST", "BLEND",
                                                "BLEND_PREMULTIPLIED", "ADD", "ADD_NOSMOOTH", "SUB",
                                                "MOD2X", "MOD", "MIN", "MAX"};

        struct eMaterialHooks
        {
            eSpecularLightSource specular = nullptr;
            eLightSetup lightSetup = nullptr;
            eDepthSurfaceSource depthSurface = nullptr;
        };
        eMaterialHooks& MaterialHooks()
        {
            static eMaterialHooks hooks;
            return hooks;
        }

        bool MultisampleCoverage()
        {
            const eRenderOptions& o = RenderOptions();
            return o.multisample > 0 && o.alphaToCoverage;
        }

        bool DepthOnlyContext()
        {
            eContext* context = CurrentRenderContext();
            return context && context->currentLayer && (context->currentLayer->flags & LAYER_DEPTH_ONLY);
        }

        uint32_t ColourWriteMask(uint32_t flags) { return (flags & MF_ALPHA_ONLY) ? 8u : 15u; }

        // The vertex format's semantics: tangents, colours, texture coordinate sets, normals, skin.
        struct eVertexSemantics
        {
            bool tangent = false, colour = false, normal = false, skin = false;
            uint32_t texCoords = 0;
        };
        eVertexSemantics SemanticsOf(const eHwVertexFormat* format)
        {
            eVertexSemantics s;
            if (!format)
                return s;
            for (const eHwVertexElement& e : format->elements)
            {
                // Usages: 1 normal, 2 colour, 3 texture coordinates, 4 and 5 skin weights and
                // bones, 6 tangent (8, wind parameters, is no texture coordinate set).
                switch (e.usage)
                {
                case 1: s.normal = true; break;
                case 2: s.colour = true; break;
                case 3: ++s.texCoords; break;
                case 4:
                case 5: s.skin = true; break;
                case 6: s.tangent = true; break;
                default: break;
                }
            }
            return s;
        }

        uint32_t LightCount(const ePrimitive& p) { return p.lights ? p.lights[0] : 0; }
    }

    const char* MaterialModeName(uint32_t mode)
    {
        return mode < 13 ? kModeNames[mode] : nullptr;
    }

    const eSDLKeyword* MaterialKeywords()
    {
        return gMaterialKeywordList;
    }

    void SetSpecularLightSource(eSpecularLightSource source) { MaterialHooks().specular = source; }
    eSpecularLight SpecularLightOf(const ePrimitive& primitive)
    {
        return MaterialHooks().specular ? MaterialHooks().specular(primitive) : eSpecularLight{};
    }
    void SetLightSetup(eLightSetup setup) { MaterialHooks().lightSetup = setup; }
    void SetDepthSurfaceSource(eDepthSurfaceSource source) { MaterialHooks().depthSurface = source; }

    eGlobalLandTextures& GlobalLandTextures()
    {
        static eGlobalLandTextures textures;
        return textures;
    }

    eMaterialTexture* GlobalEnvironmentTexture()
    {
        return nullptr;
    }

    void SetTextureMatrixConstants(const float* m, const float* colour)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (!m)
            m = kIdentity;
        // The first two rows of the transpose: the u and v columns.
        const float rows[8] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13]};
        device->SetConstantsVertex(eHwConstantHandle{2, 0}, rows, 2);
        if (colour)
            device->SetConstantsPixel(eHwConstantHandle{1, 23}, colour, 1);
    }

    void SetWorldMatrixConstants(const Matrix4x3& t)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        const float rows[12] = {t.x.x, t.y.x, t.z.x, t.o.x, t.x.y, t.y.y, t.z.y, t.o.y, t.x.z, t.y.z, t.z.z, t.o.z};
        device->SetConstantsVertex(eHwConstantHandle{1, 0}, rows, 3);
    }

    // ---- eMaterial

    eMaterial::eMaterial() : fadeStart(r_fadeawayStart), fadeDepth(r_fadeawayDepth)
    {
        SetDeferred();
        stages.push_back({"diffuse", {}, 0});
        stages.push_back({"lightmap", {}, 0});
        textures.resize(stages.size());
    }

    eMaterial::~eMaterial() = default;

    int32_t eMaterial::StageIndex(const char* name) const
    {
        for (size_t i = 0; i < stages.size(); ++i)
            if (stages[i].name == name)
                return int32_t(i);
        return -1;
    }

    bool eMaterial::StageHasPath(int32_t index) const
    {
        return index >= 0 && size_t(index) < stages.size() && !stages[size_t(index)].texturePath.empty();
    }

    bool eMaterial::StageHasTexture(int32_t index) const
    {
        return index >= 0 && size_t(index) < textures.size() && textures[size_t(index)].HasContent();
    }

    void eMaterial::Write(eSDLWriter& writer, const eResource* prototype)
    {
        eResource::Write(writer, prototype);
        writer.PushKeywords(MaterialKeywords());
        writer.WriteWord(TypeName());
        for (const MaterialStage& stage : stages)
        {
            if (stage.texturePath.empty())
                continue;
            writer.BeginBlock().WriteWord(stage.name);
            writer.WriteString(stage.texturePath.Part(eResourceName::WithoutExtension).Path());
            writer.EndBlock();
        }
        writer.PopKeywords();
    }

    void eMaterial::ReadBlock(int32_t kind, eSDLReader& reader)
    {
        if (kind < 0)
        {
            eResource::ReadBlock(kind, reader);
            ReadKeyword(kind, reader);
            return;
        }
        reader.PushKeywords(MaterialKeywords());
        if (reader.Peek(TOKEN_KEYWORD))
        {
            const int32_t id = reader.ReadKeyword();
            ReadKeyword(id, reader);
            reader.PopKeywords();
            return;
        }
        reader.PopKeywords();
        eResource::ReadBlock(kind, reader);
    }

    void eMaterial::ReadKeyword(int32_t id, eSDLReader& reader)
    {
        switch (id)
        {
        case 1040:
        case 1041:
        {
            const std::string word(reader.CurrentToken().TextView());
            ReadStageTexture(word.c_str(), reader);
            break;
        }
        case 1042:
        {
            const std::string word = reader.ReadIdentifier(true);
            uint32_t mode = 0;
            for (uint32_t m = 0; m < 13; ++m)
                if (EqualsIgnoringAsciiCase(word, kModeNames[m]))
                    mode = m;
            SetMode(mode);
            break;
        }
        case 1043: alphaRef = reader.ReadInteger(); break;
        case 1044: flags |= MF_ALPHA_TO_COVERAGE; break;
        case 1045:
        case 1046: break;
        case 1047: flags |= MF_NO_LIGHT; break;
        case 1048:
            if (reader.Peek(TOKEN_NUMBER))
                glowAmount = ReadFiniteNumber(reader, "eMaterial");
            flags = glowAmount > 0 ? (flags | MF_GLOW) : (flags & ~MF_GLOW);
            break;
        case 1049: flags |= MF_RIM_LIGHT; break;
        case 1050:
            flags |= MF_TRANSLUCENCY;
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                const int32_t sub = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
                if (sub == 1053)
                {
                    eRGBAColor colour;
                    ReadColor(reader, colour);
                    translucencyColour = colour.value;
                }
                else if (sub == 1054)
                    translucencyAmount = ReadFiniteNumber(reader, "eMaterial");
                else
                    reader.ReportError("eMaterial", __LINE__, "unexpected token");
                reader.ReadBlockEnd();
            }
            break;
        case 1051: flags |= MF_EMITS_HEAT; break;
        case 1052: flags |= MF_NO_OUTLINES; break;
        case 1055:
            flags |= MF_FADEAWAY;
            if (reader.Peek(TOKEN_NUMBER))
            {
                fadeStart = ReadFiniteNumber(reader, "eMaterial");
                fadeDepth = ReadFiniteNumber(reader, "eMaterial");
            }
            break;
        case 1056: flags |= MF_DXT1_OPACITY_FIX; break;
        default:
            // Translucency's sub-keywords on their own, or an id of no list: not the base's.
            if (id > 0)
                reader.ReportError("eMaterial", __LINE__, "unexpected token");
            break;
        }
    }

    void eMaterial::ReadStageTexture(const char* stageName, eSDLReader& reader)
    {
        const int32_t index = StageIndex(stageName);
        if (index >= 0)
            ReadStageTextureAt(index, reader);
    }

    void eMaterial::ResetTextureList()
    {
        if (deferTextures)
            return;
        ClearTextures(textures);
        textures.resize(stages.size());
        for (size_t i = 0; i < stages.size(); ++i)
            textures[i].samplerSlot = stages[i].samplerSlot;
        state &= uint16_t(~kStateHashValid);
    }

    void eMaterial::ReadStageTextureAt(int32_t index, eSDLReader& reader)
    {
        if (index < 0 || size_t(index) >= stages.size())
            return;
        MaterialStage& stage = stages[size_t(index)];
        stage.texturePath = ReadResourceName(reader);
        state &= uint16_t(~kStateHashValid);
        if (deferTextures)
            return;
        reader.Unget();
        if (textures.size() < stages.size())
            textures.resize(stages.size());
        eMaterialTexture& texture = textures[size_t(index)];
        texture.samplerSlot = stage.samplerSlot;
        texture.ReadTexture(reader, 1, 3);
        if (stage.name == "bump" && texture.bitmap)
            texture.bitmap->SetFlags(texture.bitmap->Flags() | eBitmap::NormalMapCheck);
    }

    bool eMaterial::NeedsOwnCopy(uint32_t mode) const
    {
        return (mode & 2) != 0 || AnyAnimated(textures);
    }

    eResource* eMaterial::CreateSameClass() const
    {
        return eReferenced::New<eMaterial>();
    }

    void eMaterial::CopyFrom(const eResource& source, uint32_t mode)
    {
        eResource::CopyFrom(source, mode);
        if (const auto* other = dynamic_cast<const eMaterial*>(&source))
            CopySettings(*other, mode);
    }

    void eMaterial::CopyMaterial(const eMaterial& other)
    {
        CopySettings(other, 2);
    }

    void eMaterial::CopySettings(const eMaterial& other, uint32_t mode)
    {
        alphaRef = other.alphaRef;
        flags = other.flags;
        intensity = other.intensity;
        glowAmount = other.glowAmount;
        stages = other.stages;
        CopyTextures(textures, other.textures);
        translucencyColour = other.translucencyColour;
        translucencyAmount = other.translucencyAmount;
        fadeStart = other.fadeStart;
        fadeDepth = other.fadeDepth;
        state &= uint16_t(~kStateHashValid);
    }

    eMaterial* eMaterial::CopyForMode(int32_t mode)
    {
        if (!NeedsOwnCopy(uint32_t(mode)))
            return nullptr;
        return static_cast<eMaterial*>(Instantiate(uint32_t(mode)));
    }

    const void* eMaterial::FirstTexture() const
    {
        return textures.empty() ? nullptr : textures[0].surface;
    }

    void eMaterial::SetStageTexture(int32_t index, const eResourceName& name)
    {
        if (index < 0 || size_t(index) >= stages.size())
            return;
        if (textures.size() < stages.size())
            textures.resize(stages.size());
        MaterialStage& stage = stages[size_t(index)];
        if (stage.texturePath.Path() != name.Path())
            stage.texturePath = name;
        eMaterialTexture& texture = textures[size_t(index)];
        texture.Unload();
        texture.samplerSlot = stage.samplerSlot;
        const uint32_t subRect = textures[0].flags & eMaterialTexture::SUB_RECT_MATRIX;
        texture.LoadTexture(name, 1, 2 | subRect);
        if (stage.name == "bump")
        {
            flags = texture.HasContent() ? (flags | MF_BUMP) : (flags & ~MF_BUMP);
            if (texture.bitmap)
                texture.bitmap->SetFlags(texture.bitmap->Flags() | eBitmap::NormalMapCheck);
        }
        state &= uint16_t(~kStateHashValid);
    }

    eBitmap* eMaterial::GetStageBitmap(int32_t index) const
    {
        if (index < 0 || index >= StageCount() || size_t(index) >= textures.size())
            return nullptr;
        return textures[size_t(index)].bitmap;
    }

    eSurface* eMaterial::GetStageSurface(int32_t index)
    {
        if (index < 0 || index >= StageCount() || size_t(index) >= textures.size())
            return nullptr;
        return textures[size_t(index)].CurrentSurface();
    }

    void eMaterial::SaveMode()
    {
        if (state & kStateModeSaved)
            return;
        state = uint16_t((state & ~0xFu) | Mode() | kStateModeSaved);
    }

    void ApplyVariantMode(eMaterial& material, bool marked)
    {
        if (marked)
        {
            material.SaveMode();
            material.SetMode(3);
        }
        else
            material.RestoreMode();
    }

    void eMaterial::RestoreMode()
    {
        if (!(state & kStateModeSaved))
            return;
        SetMode(state & 0xF);
        state &= uint16_t(~kStateModeSaved);
    }

    void eMaterial::ModeFromBitmap(eBitmap* bitmap)
    {
        if (!bitmap && !textures.empty())
            bitmap = textures[0].bitmap;
        if (!bitmap)
            return;
        switch (bitmap->BlendMode())
        {
        case eBitmap::BlendLight: SetMode(MODE_ADD); break;
        case eBitmap::BlendShadow: SetMode(MODE_SUB); break;
        case eBitmap::BlendAlpha: SetMode(MODE_BLEND); break;
        default: SetMode(MODE_TEST); break;
        }
    }

    void eMaterial::SetDiffuseTexture(const eResourceName& name, uint32_t loadKind, uint32_t textureFlags)
    {
        if (textures.empty())
            textures.resize(1);
        textures[0].LoadTexture(name, loadKind, textureFlags);
        state &= uint16_t(~kStateHashValid);
        if (textures[0].bitmap)
            ModeFromBitmap(textures[0].bitmap);
    }

    void eMaterial::SetDiffuseBitmap(eBitmap* bitmap, uint32_t loadKind)
    {
        if (textures.empty())
            textures.resize(1);
        textures[0].SetBitmap(bitmap, loadKind, 0);
        state &= uint16_t(~kStateHashValid);
        if (bitmap)
            ModeFromBitmap(bitmap);
    }

    void eMaterial::SetDiffuseSurface(eSurface* surface)
    {
        if (textures.empty())
            textures.resize(1);
        textures[0].SetSurface(surface);
        state &= uint16_t(~kStateHashValid);
        SetMode(surface && (surface->SurfaceFlags() & eSurface::FLAG_PREMULTIPLIED) ? MODE_BLEND_PREMULTIPLIED : MODE_TEST);
    }

    void eMaterial::SetTextureMatrix(const float (&matrix)[16])
    {
        if (textures.empty())
            textures.resize(1);
        textures[0].SetMatrix(matrix);
        textures[0].flags &= uint8_t(~eMaterialTexture::SUB_RECT_MATRIX);
    }

    void eMaterial::ClearTextureMatrix()
    {
        if (!textures.empty())
            textures[0].ClearMatrix();
    }

    const BitmapFrame* eMaterial::FrameRecord(int32_t frame)
    {
        eMaterialTexture* t = textures.empty() ? nullptr : &textures[0];
        if (t && t->bitmap)
        {
            if (frame < 0 || frame >= t->bitmap->FrameCount())
                frame = 0;
            if (t->bitmap->FrameCount() == 0)
                return nullptr;
            if (t->bitmap->Flags() & eBitmap::TextureAnimation)
            {
                t->SetFrame(frame);
                state &= uint16_t(~kStateHashValid);
            }
            return &t->bitmap->Frames()[size_t(frame)];
        }
        if (!frameRecord)
        {
            frameRecord = std::make_unique<BitmapFrame>();
            eSurface* surface = t ? t->surface : nullptr;
            frameRecord->rect = {0, 0, surface ? surface->Width() : 0, surface ? surface->Height() : 0};
        }
        return frameRecord.get();
    }

    bool eMaterial::HasNoDiffuse() const
    {
        return stages.empty() || stages[0].texturePath.empty();
    }

    bool eMaterial::WantsAlphaToCoverage(bool dither) const
    {
        return (dither || (flags & MF_ALPHA_TO_COVERAGE)) && MultisampleCoverage();
    }

    void eMaterial::RebuildTextures()
    {
        ClearTextures(textures);
        if (!deferTextures)
        {
            textures.resize(stages.size());
            for (size_t i = 0; i < stages.size(); ++i)
            {
                textures[i].samplerSlot = stages[i].samplerSlot;
                if (!stages[i].texturePath.empty())
                    textures[i].LoadTexture(stages[i].texturePath, 1, 3);
            }
        }
        OnTexturesChanged();
        state &= uint16_t(~kStateHashValid);
    }

    void eMaterial::ComputeTextureHash()
    {
        UpdateTextures();
        uint32_t hash = 0xFFFFFFFFu;
        for (int32_t i = StageCount() - 1; i >= 0; --i)
        {
            eSurface* surface = GetStageSurface(i);
            if (!surface)
                continue;
            const eHwResource* view = SurfaceView(surface);
            const uint64_t serial = view ? view->bindingSerial : 0;
            hash = Crc32(&serial, sizeof serial, hash);
        }
        textureHash = int32_t(hash);
        state |= kStateHashValid;
    }

    uint32_t eMaterial::BatchBlendMode(bool forceBlend, bool dither) const
    {
        const uint32_t mode = Mode();
        if (forceBlend && mode <= MODE_TEST)
            return MODE_BLEND;
        return dither ? MODE_TEST_DITHER : mode;
    }

    void eMaterial::ApplyBlendState(bool forceBlend, bool dither)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        const uint32_t mode = BatchBlendMode(forceBlend, dither);
        const uint32_t mask = DepthOnlyContext() ? 0u : ColourWriteMask(flags);
        device->SetStateBlend(GetBlendState(mode, mask, WantsAlphaToCoverage(dither)));
    }

    void eMaterial::Begin(uint32_t featureWord)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        const uint32_t filter = (flags & MF_FILTERED) ? uint32_t(RenderOptions().filterMode) : 1u;
        const uint32_t address = (flags & MF_WRAP) ? 0u : 1u;
        for (int32_t i = 0; i < StageCount() && size_t(i) < textures.size(); ++i)
            if (textures[size_t(i)].HasContent())
                device->SetSampler(uint32_t(textures[size_t(i)].samplerSlot), GetSamplerState(filter, address, 0));
        ApplyBlendState(featureWord & FEATURE_FORCE_BLEND, featureWord & FEATURE_DITHER);
        if (featureWord & FEATURE_SOFT_INTERSECT)
        {
            eSurface* depth = MaterialHooks().depthSurface ? MaterialHooks().depthSurface() : nullptr;
            if (!depth)
                return;
            device->SetTexture(10, SurfaceView(depth), 0);
            device->SetSampler(10, GetSamplerStateByKey(0x112));
        }
        if (featureWord & (FEATURE_LAND_TEXTURE_1 | FEATURE_LAND_TEXTURE_2))
        {
            eGlobalLandTextures& land = GlobalLandTextures();
            device->SetSampler(9, GetSamplerState(uint32_t(RenderOptions().filterMode), 1, 0));
            if (featureWord & FEATURE_LAND_TEXTURE_1)
                device->SetTexture(17, land.first.CurrentView(), 0);
            if (featureWord & FEATURE_LAND_TEXTURE_2)
                device->SetTexture(16, land.second.CurrentView(), 0);
            const float dx = std::max(land.rect[2] - land.rect[0], 0.00001f);
            const float dy = std::max(land.rect[3] - land.rect[1], 0.00001f);
            const float x[4] = {land.rect[0], 1.0f / dx, 0, 0};
            const float y[4] = {land.rect[1], 1.0f / dy, 0, 0};
            device->SetConstantsPixel(eHwConstantHandle{1, 19}, x, 1);
            device->SetConstantsPixel(eHwConstantHandle{1, 20}, y, 1);
        }
    }

    void eMaterial::End(uint32_t featureWord)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        for (int32_t i = 0; i < StageCount() && size_t(i) < textures.size(); ++i)
            if (textures[size_t(i)].HasContent())
                device->SetTexture(uint32_t(i), nullptr, 0);
        if (featureWord & FEATURE_SOFT_INTERSECT)
            device->SetTexture(10, nullptr, 0);
        if (featureWord & FEATURE_LAND_TEXTURE_1)
            device->SetTexture(17, nullptr, 0);
        if (featureWord & FEATURE_LAND_TEXTURE_2)
            device->SetTexture(16, nullptr, 0);
    }

    void eMaterial::Apply(int32_t pass, ePrimitive& primitive)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        if (pass == 0)
        {
            UpdateTextures();
            SetTextureMatrixConstants(textures.empty() ? nullptr : textures[0].matrix.get(), nullptr);
            if (!(flags & MF_SKINNED) || (primitive.flags & PRIM_KEEP_WORLD))
                SetWorldMatrixConstants(primitive.transform);
            for (int32_t i = 0; i < StageCount() && size_t(i) < textures.size(); ++i)
                if (textures[size_t(i)].HasContent())
                    device->SetTexture(uint32_t(i), textures[size_t(i)].CurrentView(), 0);
            if (primitive.materialMode & FEATURE_TFACTOR)
            {
                const float colour[4] = {primitive.colour[2] / 255.0f, primitive.colour[1] / 255.0f,
                                         primitive.colour[0] / 255.0f, primitive.colour[3] / 255.0f};
                device->SetConstantsPixel(eHwConstantHandle{1, 7}, colour, 1);
            }
            SetPixelConstants(primitive, -1);
        }
        if (!(primitive.flags & PRIM_UNLIT) && MaterialHooks().lightSetup)
            MaterialHooks().lightSetup(primitive, (pass == 0 ? 1u : 0u) + ((flags & MF_LIGHT_MODE) ? 2u : 0u),
                                       uint32_t(pass) * 8, 8);
        if (pass == 1)
            device->SetStateBlend(GetBlendState(MODE_ADD_NOSMOOTH, ColourWriteMask(flags), false));
        SetShaders(pass, primitive);
    }

    void eMaterial::EndPass(int32_t pass, ePrimitive& primitive)
    {
        if (pass != 0 && primitive.passCount == pass + 1)
            ApplyBlendState(primitive.materialMode & FEATURE_FORCE_BLEND, primitive.materialMode & FEATURE_DITHER);
    }

    void eMaterial::PreparePrimitive(ePrimitive& primitive, uint32_t requestFlags, uint32_t)
    {
        if (flags & MF_NO_LIGHT)
            primitive.flags |= PRIM_UNLIT;
        const bool lit = !(primitive.flags & PRIM_UNLIT);
        const uint32_t lights = LightCount(primitive);
        if (primitive.layerId < 34 && lit && lights > 0)
            primitive.passCount = int16_t(primitive.passCount + (lights - 1) / 8);
        const uint32_t base = BaseFeatures();
        uint32_t bits = base & kFeatureBits;
        if (requestFlags & 0x1)
            bits |= FEATURE_FORCE_BLEND;
        if (requestFlags & 0x2)
            bits |= FEATURE_TFACTOR;
        if (requestFlags & 0x10)
            bits |= FEATURE_FOG;
        if (requestFlags & 0x4)
            bits |= FEATURE_VERTEX_COLOUR;
        if (requestFlags & 0x20)
            bits |= FEATURE_SOFT_INTERSECT;
        const eHaze& haze = Haze();
        if (haze.Drawn())
        {
            if (haze.boundaryOn && (primitive.flags & PRIM_HAZE_CANDIDATE))
                bits |= FEATURE_BOUNDARY_HAZE;
            if (haze.altitudeOn && haze.altitudeStrength >= 0.00001f)
                bits |= FEATURE_ALTITUDE_HAZE;
        }
        const uint32_t mode = Mode();
        if (!(primitive.flags & PRIM_NO_SHADOWS) && mode != MODE_ADD && mode != MODE_MOD2X && mode != MODE_MOD)
            bits |= FEATURE_SHADOWS;
        if (primitive.flags & PRIM_DITHER)
            bits |= FEATURE_DITHER;
        if ((flags & MF_DXT1_OPACITY_FIX) && !deferTextures && !textures.empty() && textures[0].format == HWFMT_DXT1 &&
            ((mode >= 1 && mode <= 5) || (bits & (FEATURE_FORCE_BLEND | FEATURE_DITHER))))
            bits |= FEATURE_DXT1_TRANSPARENCY;
        if (flags & MF_LAND_TEXTURES)
        {
            eGlobalLandTextures& land = GlobalLandTextures();
            if (lit && land.first.HasContent())
                bits |= FEATURE_LAND_TEXTURE_1;
            if (land.second.HasContent())
                bits |= FEATURE_LAND_TEXTURE_2;
        }
        if (flags & MF_GROUND_DECAL)
            bits |= FEATURE_GROUND_DECAL;
        if (flags & MF_CLIP_BY_UV)
            bits |= FEATURE_CLIP_BY_UV;
        if (StageHasTexture(1))
            bits |= FEATURE_LIGHTMAP;
        primitive.materialMode = (bits & kFeatureBits) | (base & 0xFF000000u);
    }

    void eMaterial::UpdateTextures() { Render::UpdateTextures(textures); }
    void eMaterial::RequestTextures(bool flag) { Render::RequestTextures(textures, flag); }
    void eMaterial::ReleaseTextures() { Render::ReleaseTextures(textures); }

    void eMaterial::SortKey(MaterialSortKey& key)
    {
        if (!(state & kStateHashValid))
            ComputeTextureHash();
        key.textureHash = uint32_t(textureHash);
        key.flags = flags;
        key.features = BaseFeatures();
        key.extra = 0;
    }

    void eMaterial::SaveToStream(IO::eStream& stream) const
    {
        stream.WriteValue<uint8_t>(uint8_t(std::min<size_t>(stages.size(), 255)));
        for (size_t i = 0; i < stages.size() && i < 255; ++i)
        {
            stream.WriteStdString(stages[i].name);
            stream.WriteStdString(stages[i].texturePath.Path());
        }
    }

    void eMaterial::LoadFromStream(IO::eStream& stream)
    {
        const uint8_t count = stream.ReadValue<uint8_t>();
        stages.resize(count);
        for (MaterialStage& stage : stages)
        {
            stage.name = stream.ReadStdString();
            stage.texturePath = eResourceName::Normalized(stream.ReadStdString());
        }
        state &= uint16_t(~kStateHashValid);
    }

    int32_t eMaterial::FogKind(const ePrimitive& primitive) const
    {
        switch (primitive.layerId)
        {
        case 2: case 3: case 5: case 6: case 18: case 20: return 2;
        case 4: case 7: case 8: case 9: return 1;
        default: return 0;
        }
    }

    void eMaterial::SetShaders(int32_t pass, ePrimitive& primitive)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        const ShaderKey key = ComputeShaderKey(pass, primitive);
        device->SetShaderVertex(GetVertexShaderVariant(key.VertexKey()));
        device->SetShaderPixel(GetPixelShaderVariant(key.PixelKey()));
    }

    ShaderKey eMaterial::ComputeShaderKey(int32_t pass, const ePrimitive& primitive)
    {
        const uint32_t feature = primitive.materialMode;
        const eRenderOptions& options = RenderOptions();
        const eVertexSemantics vertex = SemanticsOf(primitive.vertexFormat);
        const uint32_t texCoords = vertex.texCoords & 3;
        const uint32_t mode = Mode();
        ShaderKey key;

        uint32_t& s = key.shared;
        if (feature & FEATURE_VERTEX_COLOUR)
            s |= 1u << 0;
        s |= texCoords << 1;
        if (Haze().AppliesTo(primitive.layerId) && !(primitive.flags & PRIM_NO_HAZE))
            s |= 1u << 3;
        if (pass == 0 && (feature & FEATURE_SHADOWS))
            s |= uint32_t(std::clamp(options.shadow, 0, 4)) << 5;
        if (feature & FEATURE_FOG)
            s |= uint32_t(FogKind(primitive) & 3) << 8;
        if (!(primitive.flags & PRIM_UNLIT))
            s |= 1u << 12;
        if (primitive.flags & PRIM_INSTANCED)
            s |= 1u << 13;
        if (feature & FEATURE_LAND_TEXTURE_1)
            s |= 1u << 14;
        if (feature & FEATURE_LAND_TEXTURE_2)
            s |= 1u << 15;

        uint32_t& v = key.vertex;
        if (vertex.tangent)
            v |= 1u << 0;
        if (vertex.colour)
            v |= 1u << 1;
        v |= texCoords << 2;
        if (vertex.normal)
            v |= 1u << 4;
        if (vertex.skin)
            v |= 1u << 5;
        if (flags & MF_UV_FROM_POSITION)
            v |= 1u << 6;
        if (feature & FEATURE_BOUNDARY_HAZE)
            v |= 1u << 7;
        if (feature & FEATURE_ALTITUDE_HAZE)
            v |= 1u << 8;
        if ((flags & MF_SKINNED) && vertex.skin && !(primitive.flags & PRIM_KEEP_WORLD))
            v |= 1u << 9;
        if (flags & MF_WIND)
            v |= 1u << 10;
        if (flags & MF_GLOBAL_WIND)
            v |= 1u << 11;
        if (feature & FEATURE_GROUND_DECAL)
            v |= 1u << 12;
        if (flags & MF_VS_FADEAWAY)
            v |= 1u << 13;

        uint32_t& p = key.pixel;
        if (feature & FEATURE_TFACTOR)
            p |= 1u << 0;
        if (pass == 0)
            p |= 1u << 1;
        if (pass > 0 || mode == MODE_ADD || mode == MODE_MOD2X || mode == MODE_MOD)
            p |= 1u << 2;
        if ((mode >= 1 && mode <= 5) || (feature & (FEATURE_FORCE_BLEND | FEATURE_DITHER)))
            p |= 1u << 3;
        uint32_t alphaTest = 0;
        if (!(feature & FEATURE_FORCE_BLEND))
        {
            const bool coverage = MultisampleCoverage();
            if (feature & FEATURE_DITHER)
                alphaTest = coverage ? 0 : 3;
            else if (mode == MODE_TEST_EQUAL)
                alphaTest = 2;
            else if (mode == MODE_TEST || mode == MODE_TEST_DITHER)
                alphaTest = pass == 0 && (flags & MF_ALPHA_TO_COVERAGE) && coverage ? 0 : (mode == MODE_TEST ? 1 : 3);
            else if (mode == MODE_BLEND_PREMULTIPLIED)
                alphaTest = 4;
        }
        p |= alphaTest << 4;
        if (StageHasTexture(0))
            p |= 1u << 7;
        if (feature & FEATURE_LIGHTMAP)
            p |= 1u << 8;
        if (feature & FEATURE_SOFT_INTERSECT)
            p |= 1u << 17;
        if ((flags & MF_RIM_LIGHT) && RimLightActive())
            p |= 1u << 18;
        if ((flags & MF_TRANSLUCENCY) && options.fakeTranslucency)
            p |= 1u << 19;
        if (flags & MF_FADEAWAY)
            p |= 1u << 20;
        if (primitive.flags & PRIM_HEAT_MASK)
            p |= 1u << 24;
        if (primitive.flags & PRIM_OUTLINE_MASK)
            p |= 1u << 25;
        if (feature & FEATURE_DXT1_TRANSPARENCY)
            p |= 1u << 26;
        if (feature & FEATURE_CLIP_BY_UV)
            p |= 1u << 28;
        return key;
    }

    void eMaterial::SetPixelConstants(const ePrimitive& primitive, int32_t)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        const uint32_t mode = Mode();
        const bool test = (mode >= 1 && mode <= 3) && !(primitive.materialMode & FEATURE_FORCE_BLEND);
        const float c10[4] = {primitive.layerId == 22 ? intensity * glowAmount : intensity, 1.0f, 0.0f,
                              test ? float(alphaRef) / 255.0f : 0.0f};
        device->SetConstantsPixel(eHwConstantHandle{1, 10}, c10, 1);
        // "Two components left as they are": the constant setters write whole vectors, so the
        // unused ones are written as 0.
        if (flags & MF_FADEAWAY)
        {
            const float c15[4] = {(primitive.flags & PRIM_INSTANCED) ? primitive.fadeStart : fadeStart, fadeDepth, 0, 0};
            device->SetConstantsPixel(eHwConstantHandle{1, 15}, c15, 1);
        }
        if (flags & MF_TRANSLUCENCY)
        {
            const uint32_t c = translucencyColour;
            float c16[4] = {-1.0f, 0, 0, translucencyAmount};
            if (c >> 24)
            {
                c16[0] = float((c >> 16) & 0xFF) / 255.0f;
                c16[1] = float((c >> 8) & 0xFF) / 255.0f;
                c16[2] = float(c & 0xFF) / 255.0f;
            }
            device->SetConstantsPixel(eHwConstantHandle{1, 16}, c16, 1);
        }
    }
}
