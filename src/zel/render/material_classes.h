#pragma once
// The material classes of meshes: bump-specular (normal, specular and height maps), vertex colour
// (untextured), environment map (reflection with an optional mask), morph (a cross-fade between two
// textures) and multiply (a second texture multiplied in, as a light map). Each adds stages,
// keywords, feature bits and constants to eMaterial and keeps every other operation.
//
// Also the least forms of the classes that other parts of the renderer own and material files
// name: the two-texture layered material and, for the water, ocean, silhouette, sky and GUI
// class names, plain materials that keep their class name, so that files naming them load and
// write back until those classes exist.

#include "zel/render/material.h"

#include <cstdint>
#include <string>
#include <string_view>

class eRGBAColor;
namespace DDA
{
    struct eAttributes;
}

namespace Render
{
    class eBumpSpecularMaterial : public eMaterial
    {
    public:
        eBumpSpecularMaterial();
        const char* GetClassName() const override { return "Render::eBumpSpecularMaterial"; }
        void Properties() override;

        void Write(eSDLWriter& writer, const eResource* prototype) override;
        void ReadBlock(int32_t kind, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        uint32_t BaseFeatures() const override;
        void PreparePrimitive(ePrimitive& primitive, uint32_t requestFlags, uint32_t extra) override;
        void OnTexturesChanged() override;
        const char* TypeName() const override { return "bump"; }
        void SortKey(MaterialSortKey& key) override;
        void SaveToStream(IO::eStream& stream) const override;
        void LoadFromStream(IO::eStream& stream) override;
        void DeriveCompanionTextures() override;
        ShaderKey ComputeShaderKey(int32_t pass, const ePrimitive& primitive) override;
        void SetPixelConstants(const ePrimitive& primitive, int32_t layer) override;

        static constexpr int32_t kBump = 2, kSpecular = 3, kHeight = 4;

        uint32_t specularColour = 0xFFFFFFFF;
        float parallaxScale = 1.0f;
        float glossScale = 1.0f;
        float specularIntensity = 1.0f;
        uint8_t fullSpecular = 0;
    };

    class eMaterialVertexColor : public eMaterial
    {
    public:
        eMaterialVertexColor() { SetMode(MODE_NONE); }
        const char* GetClassName() const override { return "Render::eMaterialVertexColor"; }
        eResource* CreateSameClass() const override;
        int32_t StageCount() const override { return 0; }
        void Begin(uint32_t featureWord) override;
        void End(uint32_t) override {}
        uint32_t BaseFeatures() const override { return 2u << 24 | FEATURE_VERTEX_COLOUR; }
        const char* TypeName() const override { return "vertex_color"; }
    };

    class eEnvmapMaterial : public eMaterial
    {
    public:
        eEnvmapMaterial();
        const char* GetClassName() const override { return "Render::eEnvmapMaterial"; }
        void ReadBlock(int32_t kind, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        uint32_t BaseFeatures() const override;
        const char* TypeName() const override { return "envmap"; }
        ShaderKey ComputeShaderKey(int32_t pass, const ePrimitive& primitive) override;
        void SetPixelConstants(const ePrimitive& primitive, int32_t layer) override;

        static constexpr int32_t kEnvmap = 2, kMask = 3;
        uint8_t amount = 255;
    };

    class eTwoTextureMorphMaterial : public eMaterial
    {
    public:
        const char* GetClassName() const override { return "Render::eTwoTextureMorphMaterial"; }
        void Properties() override;
        void ReadBlock(int32_t kind, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        void Apply(int32_t pass, ePrimitive& primitive) override;
        uint32_t BaseFeatures() const override;
        void PreparePrimitive(ePrimitive& primitive, uint32_t requestFlags, uint32_t extra) override;
        const char* TypeName() const override { return "morph"; }
        ShaderKey ComputeShaderKey(int32_t pass, const ePrimitive& primitive) override;

        float opacity = 0;
        float appliedOpacity = 0;
    };

    class eTwoTextureMultiplyMaterial : public eMaterial
    {
    public:
        const char* GetClassName() const override { return "Render::eTwoTextureMultiplyMaterial"; }
        void ReadBlock(int32_t kind, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        uint32_t BaseFeatures() const override;
        const char* TypeName() const override { return "multiply"; }
        ShaderKey ComputeShaderKey(int32_t pass, const ePrimitive& primitive) override;
        void SetPixelConstants(const ePrimitive& primitive, int32_t layer) override;

        uint8_t modulate2x = 0;
    };

    // A material of two texture names (stages "diffuse" and "lightmap"), class tag 4.
    class eLayeredMaterial : public eMaterial
    {
    public:
        const char* GetClassName() const override { return "Render::eLayeredMaterial"; }
        eResource* CreateSameClass() const override;
        uint32_t BaseFeatures() const override { return 4u << 24; }
        const char* TypeName() const override { return "layered"; }
    };

    // A class name of another part of the renderer, kept as a plain material of that name.
    class eForeignMaterial : public eMaterial
    {
    public:
        explicit eForeignMaterial(int32_t kind) : kind(kind) {}
        eResource* CreateSameClass() const override;
        const char* TypeName() const override;
        const int32_t kind;
    };
    template <int32_t Kind>
    eMaterial* MakeForeignMaterial()
    {
        return eReferenced::New<eForeignMaterial>(Kind);
    }

    eBumpSpecularMaterial* CreateBumpMaterial(const eResourceName& diffuse, const eResourceName& bump,
                                              const eResourceName& specular, uint32_t colour);
    void SetBumpTextures(eBumpSpecularMaterial& material, const eResourceName& diffuse, const eResourceName& bump,
                         const eResourceName& specular, uint32_t colour);
    eTwoTextureMorphMaterial* CreateMorphMaterial(const eResourceName& first, const eResourceName& second);
    void SetMorphTextures(eMaterial& material, const std::string& first, const std::string& second);
    void SetTwoTextures(eMaterial& material, const eResourceName& first, const eResourceName& second);
    bool IsMorphMaterial(const eMaterial* material);

    // A colour property shown in the editor's colour widget ("color_browser" unless the options
    // name another list provider). True when the reflection assigns a value - set through a value
    // or text, or read from block text - which ReadColorProperty then gives, on the calling thread.
    bool DeclareColorProperty(std::string_view name, eRGBAColor colour, const DDA::eAttributes* options = nullptr);
    bool DeclareColorPropertyRef(std::string_view name, const eRGBAColor* colour,
                                 const DDA::eAttributes* options = nullptr);
    void ReadColorProperty(eRGBAColor& out);
}
