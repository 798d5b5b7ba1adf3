#include "zel/render/material_classes.h"

#include "core/console_variable.h"
#include "data/dda/accessors.h"
#include "data/registry.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "text/color.h"
#include "text/conversions.h"
#include "zel/render/bitmap_loading.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_options.h"
#include "zel/render/render_primitive.h"
#include "zel/render/render_state_cache.h"
#include "zel/render/surface.h"

#include <cmath>

namespace Render::MaterialClassesDetail
{
    // A colour declared by value: which side of the protocol assigned it is not told by the field
    // itself, so the accessor marks every assignment (a set, or a read of block text).
    struct eDeclaredColor
    {
        eRGBAColor value;
        bool assigned = false;
    };
}

template <>
struct DDA::eAccessor<Render::MaterialClassesDetail::eDeclaredColor>
{
    using eField = Render::MaterialClassesDetail::eDeclaredColor;
    using eColor = eAccessor<eRGBAColor>;
    static const std::type_info& Type() { return typeid(eRGBAColor); }
    static void Write(eSDLWriter& w, const eField& v, const eAttributes& a) { eColor::Write(w, v.value, a); }
    static void Read(eSDLReader& r, eField& v, const eAttributes& a)
    {
        eColor::Read(r, v.value, a);
        v.assigned = true;
    }
    static void Text(const eField& v, std::string& out, const eAttributes& a) { eColor::Text(v.value, out, a); }
    static void Pack(const eField& v, eValue& h) { eColor::Pack(v.value, h); }
    static void Unpack(const eValue& h, eField& v)
    {
        eColor::Unpack(h, v.value);
        v.assigned = true;
    }
};

namespace Render
{
    Core::eConsoleFloat r_parallaxGlobalScale("r_parallaxGlobalScale", 0.5f);
    Core::eConsoleFloat r_parallaxMinSteps("r_parallaxMinSteps", 5.0f);
    Core::eConsoleFloat r_parallaxMaxSteps("r_parallaxMaxSteps", 20.0f);

    namespace
    {
        eSDLKeyword* gBumpKeywordList = nullptr;
        eSDLKeyword kBkBump(gBumpKeywordList, "bump", 206);
        eSDLKeyword kBkSpecular(gBumpKeywordList, "specular", 207);
        eSDLKeyword kBkHeight(gBumpKeywordList, "height", 208);
        eSDLKeyword kBkColor(gBumpKeywordList, "color", 209);
        eSDLKeyword kBkParallaxScale(gBumpKeywordList, "parallax_scale", 210);
        eSDLKeyword kBkFullSpecular(gBumpKeywordList, "full_specular", 211);
        eSDLKeyword kBkGlossScale(gBumpKeywordList, "gloss_scale", 212);
        eSDLKeyword kBkSpecularIntensity(gBumpKeywordList, "specular_intensity", 213);

        eSDLKeyword* gEnvmapKeywordList = nullptr;
        eSDLKeyword kEkEnvmap(gEnvmapKeywordList, "envmap", 127);
        eSDLKeyword kEkMask(gEnvmapKeywordList, "mask", 128);
        eSDLKeyword kEkAmount(gEnvmapKeywordList, "Amount", 129);

        eSDLKeyword* gMorphKeywordList = nullptr;
        eSDLKeyword kMoDiffuse1(gMorphKeywordList, "diffuse1", 122);

        constexpr const char* kForeignNames[] = {"water",         "ocean",       "silhouette", "sky",
                                                 "gui.base",      "gui.blur",    "gui.grayscale", "gui.progress",
                                                 "gui.sepia",     "gui.text",    "gui.vignette", "gui.vignette_lit",
                                                 "gui.minimap",   "gui.minimapfog", "gui.videoblend"};

        // A block of the class's own keyword list; false (nothing read) when the block opens with
        // another token, which the base list then reads.
        template <class Handler>
        bool ReadOwnKeyword(eSDLReader& reader, const eSDLKeyword* list, Handler handle)
        {
            reader.PushKeywords(list);
            if (!reader.Peek(TOKEN_KEYWORD))
            {
                reader.PopKeywords();
                return false;
            }
            const int32_t id = reader.ReadKeyword();
            reader.PopKeywords();
            handle(id);
            return true;
        }

        float DefaultParallaxScale()
        {
            eRegistryKey key = eRegistryKey::FromString("editor/parallax_scale");
            if (!key.Exists())
                return 1.0f;
            float value = 1.0f;
            TextToFloat(value, key.Value().c_str());
            return std::isfinite(value) ? value : 1.0f;
        }

        using MaterialClassesDetail::eDeclaredColor;
        thread_local eRGBAColor gAssignedColor;

        template <class T>
        const T* SameClass(const eResource& source)
        {
            return dynamic_cast<const T*>(&source);
        }
    }

    bool DeclareColorProperty(std::string_view name, eRGBAColor colour, const DDA::eAttributes* options)
    {
        DDA::eAttributes attributes = DDA::Attr().ListProvider("color_browser");
        if (options)
            DDA::ApplyPropertyAttributes(attributes, *options);
        eDeclaredColor field{colour};
        DDA::Property(name, field, attributes);
        if (!field.assigned)
            return false;
        gAssignedColor = field.value;
        return true;
    }

    bool DeclareColorPropertyRef(std::string_view name, const eRGBAColor* colour, const DDA::eAttributes* options)
    {
        return DeclareColorProperty(name, colour ? *colour : eRGBAColor(), options);
    }

    void ReadColorProperty(eRGBAColor& out)
    {
        out = gAssignedColor;
    }

    // ---- bump-specular

    eBumpSpecularMaterial::eBumpSpecularMaterial() : parallaxScale(DefaultParallaxScale())
    {
        stages.push_back({"bump", {}, 0});
        stages.push_back({"specular", {}, 0});
        stages.push_back({"height", {}, 0});
        textures.resize(stages.size());
    }

    void eBumpSpecularMaterial::Properties()
    {
        eMaterial::Properties();
        if (StageHasPath(kSpecular))
        {
            if (DeclareColorProperty("specular color", eRGBAColor(specularColour | 0xFF000000u)))
            {
                eRGBAColor colour;
                ReadColorProperty(colour);
                specularColour = (specularColour & 0xFF000000u) | (colour.value & 0x00FFFFFFu);
            }
            int32_t power = int32_t(specularColour >> 24);
            if (DDA::Property("specular power", power).Assigned())
                specularColour = (specularColour & 0x00FFFFFFu) | uint32_t(power & 0xFF) << 24;
        }
        if (StageHasPath(kHeight))
            DDA::Property("parallax scale", parallaxScale);
    }

    void eBumpSpecularMaterial::Write(eSDLWriter& writer, const eResource* prototype)
    {
        eMaterial::Write(writer, prototype);
        writer.PushKeywords(gBumpKeywordList);
        if (specularColour != 0xFFFFFFFFu)
            writer.BeginBlock().WriteKeyword(209).Hex().WriteInt64(int64_t(specularColour)).EndBlock();
        if (StageHasPath(kHeight))
            writer.BeginBlock().WriteKeyword(210).WriteFloat(parallaxScale).EndBlock();
        writer.PopKeywords();
    }

    void eBumpSpecularMaterial::ReadBlock(int32_t kind, eSDLReader& reader)
    {
        if (kind == -1)
        {
            ResetTextureList();
            eMaterial::ReadBlock(kind, reader);
            return;
        }
        if (kind == -2)
        {
            eMaterial::ReadBlock(kind, reader);
            OnTexturesChanged();
            return;
        }
        const bool own = ReadOwnKeyword(reader, gBumpKeywordList, [&](int32_t id) {
            switch (id)
            {
            case 206: ReadStageTexture("bump", reader); break;
            case 207: ReadStageTexture("specular", reader); break;
            case 208: ReadStageTexture("height", reader); break;
            case 209:
            {
                eRGBAColor colour;
                ReadColor(reader, colour);
                specularColour = colour.value;
                if ((specularColour >> 24) == 0)
                    specularColour |= 0x01000000u;
                break;
            }
            case 210: parallaxScale = ReadFiniteNumber(reader, "eMaterial"); break;
            case 211: fullSpecular = 1; break;
            case 212: glossScale = ReadFiniteNumber(reader, "eMaterial"); break;
            case 213: specularIntensity = ReadFiniteNumber(reader, "eMaterial"); break;
            default: break;
            }
        });
        if (!own)
            eMaterial::ReadBlock(kind, reader);
    }

    eResource* eBumpSpecularMaterial::CreateSameClass() const
    {
        return eReferenced::New<eBumpSpecularMaterial>();
    }

    void eBumpSpecularMaterial::CopyFrom(const eResource& source, uint32_t mode)
    {
        eMaterial::CopyFrom(source, mode);
        if (const auto* other = SameClass<eBumpSpecularMaterial>(source))
        {
            deferTextures = other->deferTextures;
            specularColour = other->specularColour;
            parallaxScale = other->parallaxScale;
            glossScale = other->glossScale;
            specularIntensity = other->specularIntensity;
            fullSpecular = other->fullSpecular;
        }
    }

    uint32_t eBumpSpecularMaterial::BaseFeatures() const
    {
        const eRenderOptions& o = RenderOptions();
        if (!deferTextures && !((StageHasTexture(kBump) && o.bump) || (StageHasTexture(kSpecular) && o.specular)))
            return eMaterial::BaseFeatures();
        uint32_t bits = 0;
        if (StageHasPath(kBump) && o.bump)
            bits |= FEATURE_CLASS_15;
        if (StageHasPath(kSpecular) && o.specular)
        {
            bits |= FEATURE_CLASS_16;
            if (fullSpecular)
                bits |= FEATURE_CLASS_19;
        }
        if (StageHasPath(kHeight) && parallaxScale > 0.00001f && o.bump2)
            bits |= FEATURE_CLASS_17;
        if (!deferTextures && (bits & FEATURE_CLASS_15) && size_t(kBump) < textures.size() &&
            textures[kBump].format != HWFMT_DXT5)
            bits |= FEATURE_CLASS_18;
        return 3u << 24 | bits;
    }

    void eBumpSpecularMaterial::PreparePrimitive(ePrimitive& primitive, uint32_t requestFlags, uint32_t extra)
    {
        eMaterial::PreparePrimitive(primitive, requestFlags, extra);
        if (primitive.materialParameters && (primitive.materialParameters[0] & 0xFF))
        {
            const uint32_t p = primitive.materialParameters[0];
            if (p & 0x1000)
                primitive.materialMode &= ~FEATURE_CLASS_17;
            if (p & 0x2000)
                primitive.materialMode &= ~FEATURE_CLASS_15;
            if (p & 0x4000)
                primitive.materialMode &= ~FEATURE_CLASS_16;
        }
    }

    void eBumpSpecularMaterial::OnTexturesChanged()
    {
        flags = StageHasPath(kBump) ? (flags | MF_BUMP) : (flags & ~MF_BUMP);
    }

    void eBumpSpecularMaterial::SortKey(MaterialSortKey& key)
    {
        eMaterial::SortKey(key);
        std::memcpy(&key.extra, &parallaxScale, sizeof key.extra);
    }

    void eBumpSpecularMaterial::SaveToStream(IO::eStream& stream) const
    {
        eMaterial::SaveToStream(stream);
        stream.WriteValue<uint32_t>(specularColour);
        stream.WriteValue<float>(parallaxScale);
    }

    void eBumpSpecularMaterial::LoadFromStream(IO::eStream& stream)
    {
        eMaterial::LoadFromStream(stream);
        specularColour = stream.ReadValue<uint32_t>();
        parallaxScale = stream.ReadValue<float>();
        if (!std::isfinite(parallaxScale))
            parallaxScale = 1.0f;
        OnTexturesChanged();
    }

    void eBumpSpecularMaterial::DeriveCompanionTextures()
    {
        if (!StageHasPath(0))
            return;
        static const char* const kSuffixes[] = {"_nm", "_sp", "_hm"};
        const eResourceName& diffuse = stages[0].texturePath;
        const std::string base = diffuse.Part(eResourceName::WithoutExtension).Path();
        const std::string extension = diffuse.Part(eResourceName::Extension).Path();
        for (size_t i = 2; i < stages.size() && i - 2 < 3; ++i)
        {
            eResourceName found;
            if (ResolveTextureFile(eResourceName(base + kSuffixes[i - 2] + extension), &found))
                stages[i].texturePath = found.Part(eResourceName::WithoutExtension);
            else
                stages[i].texturePath = eResourceName();
        }
    }

    ShaderKey eBumpSpecularMaterial::ComputeShaderKey(int32_t pass, const ePrimitive& primitive)
    {
        ShaderKey key = eMaterial::ComputeShaderKey(pass, primitive);
        const uint32_t f = primitive.materialMode;
        auto set = [](uint32_t& word, int bit, bool on) { word = on ? (word | 1u << bit) : (word & ~(1u << bit)); };
        set(key.shared, 4, f & FEATURE_CLASS_15);
        key.pixel |= 1u << 7;
        set(key.pixel, 9, f & FEATURE_CLASS_16);
        set(key.pixel, 10, f & FEATURE_CLASS_17);
        set(key.pixel, 22, f & FEATURE_CLASS_18);
        set(key.pixel, 23, f & FEATURE_CLASS_19);
        return key;
    }

    void eBumpSpecularMaterial::SetPixelConstants(const ePrimitive& primitive, int32_t argument)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        const int32_t layer = argument < 0 ? 0 : argument;
        const uint32_t f = primitive.materialMode;
        device->SetConstantPixelBool(eHwConstantHandle{3, uint16_t(layer * 3)}, (f & FEATURE_CLASS_15) != 0);
        if (argument >= 0)
        {
            device->SetConstantPixelBool(eHwConstantHandle{3, uint16_t(layer * 3 + 1)}, (f & FEATURE_CLASS_16) != 0);
            device->SetConstantPixelBool(eHwConstantHandle{3, uint16_t(layer * 3 + 2)}, (f & FEATURE_CLASS_17) != 0);
        }
        if (f & FEATURE_CLASS_17)
        {
            float factor = 1.0f;
            if (primitive.materialParameters)
                std::memcpy(&factor, &primitive.materialParameters[2], sizeof factor);
            const float c[4] = {parallaxScale / 100.0f * float(r_parallaxGlobalScale), float(r_parallaxMinSteps) * factor,
                                float(r_parallaxMaxSteps) * factor, 0};
            device->SetConstantsPixel(eHwConstantHandle{1, uint16_t((layer + 6) * 2)}, c, 1);
        }
        const eSpecularLight light = SpecularLightOf(primitive);
        const float scale = specularIntensity * light.intensity / 255.0f;
        const float c[4] = {float((specularColour >> 16) & 0xFF) * scale, float((specularColour >> 8) & 0xFF) * scale,
                            float(specularColour & 0xFF) * scale,
                            light.power * 100.0f * glossScale * float(specularColour >> 24) / 255.0f};
        device->SetConstantsPixel(eHwConstantHandle{1, uint16_t(layer * 2 + 13)}, c, 1);
        if (argument < 0)
            eMaterial::SetPixelConstants(primitive, argument);
    }

    eBumpSpecularMaterial* CreateBumpMaterial(const eResourceName& diffuse, const eResourceName& bump,
                                              const eResourceName& specular, uint32_t colour)
    {
        auto* material = eReferenced::New<eBumpSpecularMaterial>();
        SetBumpTextures(*material, diffuse, bump, specular, colour);
        return material;
    }

    void SetBumpTextures(eBumpSpecularMaterial& material, const eResourceName& diffuse, const eResourceName& bump,
                         const eResourceName& specular, uint32_t colour)
    {
        material.stages[0].texturePath = diffuse;
        material.stages[eBumpSpecularMaterial::kBump].texturePath = bump;
        material.stages[eBumpSpecularMaterial::kSpecular].texturePath = specular;
        material.RebuildTextures();
        material.specularColour = colour;
    }

    // ---- vertex colour

    eResource* eMaterialVertexColor::CreateSameClass() const
    {
        return eReferenced::New<eMaterialVertexColor>();
    }

    void eMaterialVertexColor::Begin(uint32_t featureWord)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        device->SetTexture(0, nullptr, 0);
        if (!(featureWord & FEATURE_FORCE_BLEND) && Mode() <= MODE_TEST)
        {
            const bool dither = (featureWord & FEATURE_DITHER) != 0;
            const bool coverage = (dither || (flags & MF_ALPHA_TO_COVERAGE)) && WantsAlphaToCoverage(true);
            device->SetStateBlend(GetBlendState(dither ? MODE_TEST_DITHER : MODE_NONE, (flags & MF_ALPHA_ONLY) ? 8 : 15, coverage));
        }
        else
            ApplyBlendState(featureWord & FEATURE_FORCE_BLEND, false);
    }

    // ---- environment map

    eEnvmapMaterial::eEnvmapMaterial()
    {
        stages.push_back({"envmap", {}, 2});
        stages.push_back({"mask", {}, 0});
        ResetTextureList();
    }

    void eEnvmapMaterial::ReadBlock(int32_t kind, eSDLReader& reader)
    {
        if (kind == -1)
            ResetTextureList();
        if (kind < 0)
        {
            eMaterial::ReadBlock(kind, reader);
            return;
        }
        const bool own = ReadOwnKeyword(reader, gEnvmapKeywordList, [&](int32_t id) {
            if (id == 127)
                ReadStageTexture("envmap", reader);
            else if (id == 128)
                ReadStageTexture("mask", reader);
            else if (id == 129)
                amount = uint8_t(std::clamp(ReadFiniteNumber(reader, "eMaterial") * 255.0f, 0.0f, 255.0f));
        });
        if (!own)
            eMaterial::ReadBlock(kind, reader);
    }

    eResource* eEnvmapMaterial::CreateSameClass() const
    {
        return eReferenced::New<eEnvmapMaterial>();
    }

    void eEnvmapMaterial::CopyFrom(const eResource& source, uint32_t mode)
    {
        eMaterial::CopyFrom(source, mode);
        if (const auto* other = SameClass<eEnvmapMaterial>(source))
            amount = other->amount;
    }

    uint32_t eEnvmapMaterial::BaseFeatures() const
    {
        if (!RenderOptions().environment)
            return eMaterial::BaseFeatures();
        return 7u << 24 | (StageHasPath(kMask) ? FEATURE_CLASS_15 : 0u);
    }

    ShaderKey eEnvmapMaterial::ComputeShaderKey(int32_t pass, const ePrimitive& primitive)
    {
        ShaderKey key = eMaterial::ComputeShaderKey(pass, primitive);
        if (RenderOptions().environment)
        {
            key.pixel |= 1u << 12;
            if (primitive.materialMode & FEATURE_CLASS_15)
                key.pixel |= 1u << 15;
        }
        return key;
    }

    void eEnvmapMaterial::SetPixelConstants(const ePrimitive& primitive, int32_t layer)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (device && RenderOptions().environment)
        {
            if (!StageHasPath(kEnvmap) || !StageHasTexture(kEnvmap))
            {
                device->SetSampler(2, GetSamplerStateFiltered(flags & MF_FILTERED, 1, 0));
                eMaterialTexture* global = GlobalEnvironmentTexture();
                device->SetTexture(2, global ? global->CurrentView() : nullptr, 0);
            }
            if (!StageHasPath(kMask))
            {
                const float a = float(amount) / 255.0f;
                const float c[4] = {a, a, a, a};
                device->SetConstantsPixel(eHwConstantHandle{1, 9}, c, 1);
            }
        }
        eMaterial::SetPixelConstants(primitive, layer);
    }

    // ---- morph

    void eTwoTextureMorphMaterial::Properties()
    {
        eMaterial::Properties();
        DDA::Property("morph_opacity", opacity);
    }

    void eTwoTextureMorphMaterial::ReadBlock(int32_t kind, eSDLReader& reader)
    {
        if (kind < 0)
        {
            eMaterial::ReadBlock(kind, reader);
            return;
        }
        // "diffuse1" names the second texture, as it does for the multiply material.
        const bool own = ReadOwnKeyword(reader, gMorphKeywordList, [&](int32_t) { ReadStageTextureAt(1, reader); });
        if (!own)
            eMaterial::ReadBlock(kind, reader);
    }

    eResource* eTwoTextureMorphMaterial::CreateSameClass() const
    {
        return eReferenced::New<eTwoTextureMorphMaterial>();
    }

    void eTwoTextureMorphMaterial::CopyFrom(const eResource& source, uint32_t mode)
    {
        const float own = opacity;
        eMaterial::CopyFrom(source, mode);
        opacity = own;
    }

    void eTwoTextureMorphMaterial::Apply(int32_t pass, ePrimitive& primitive)
    {
        eMaterial::Apply(pass, primitive);
        if (pass == 0 && StageHasPath(1))
            if (eHwDeviceContext* device = CurrentDeviceContext())
            {
                const float v = 1.0f - appliedOpacity;
                const float c[4] = {v, v, v, v};
                device->SetConstantsPixel(eHwConstantHandle{1, 8}, c, 1);
            }
    }

    uint32_t eTwoTextureMorphMaterial::BaseFeatures() const
    {
        return StageHasPath(1) ? 5u << 24 : eMaterial::BaseFeatures();
    }

    void eTwoTextureMorphMaterial::PreparePrimitive(ePrimitive& primitive, uint32_t requestFlags, uint32_t extra)
    {
        eMaterial::PreparePrimitive(primitive, requestFlags, extra);
        appliedOpacity = opacity;
    }

    ShaderKey eTwoTextureMorphMaterial::ComputeShaderKey(int32_t pass, const ePrimitive& primitive)
    {
        ShaderKey key = eMaterial::ComputeShaderKey(pass, primitive);
        if (StageHasPath(1))
            key.pixel |= 1u << 14;
        return key;
    }

    eTwoTextureMorphMaterial* CreateMorphMaterial(const eResourceName& first, const eResourceName& second)
    {
        auto* material = eReferenced::New<eTwoTextureMorphMaterial>();
        SetTwoTextures(*material, first, second);
        return material;
    }

    void SetMorphTextures(eMaterial& material, const std::string& first, const std::string& second)
    {
        SetTwoTextures(material, eResourceName::Normalized(first), eResourceName::Normalized(second));
    }

    void SetTwoTextures(eMaterial& material, const eResourceName& first, const eResourceName& second)
    {
        material.stages[0].texturePath = first;
        material.stages[1].texturePath = second;
        material.RebuildTextures();
    }

    bool IsMorphMaterial(const eMaterial* material)
    {
        return dynamic_cast<const eTwoTextureMorphMaterial*>(material) != nullptr;
    }

    // ---- the classes of other parts

    eResource* eLayeredMaterial::CreateSameClass() const
    {
        return eReferenced::New<eLayeredMaterial>();
    }

    eResource* eForeignMaterial::CreateSameClass() const
    {
        return eReferenced::New<eForeignMaterial>(kind);
    }

    const char* eForeignMaterial::TypeName() const
    {
        return kind >= 0 && size_t(kind) < std::size(kForeignNames) ? kForeignNames[kind] : "simple";
    }
}
