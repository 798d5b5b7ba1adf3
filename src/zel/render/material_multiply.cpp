#include "zel/render/material_classes.h"

#include "core/console_variable.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_primitive.h"

namespace Render
{
    // Draws multiply materials as plain ones (no second texture multiplied in).
    Core::eConsoleBool r_noLightmapMtl("r_noLightmapMtl", false);

    namespace
    {
        eSDLKeyword* gMultiplyKeywordList = nullptr;
        eSDLKeyword kXkDiffuse1(gMultiplyKeywordList, "diffuse1", 100);
        eSDLKeyword kXkModulate2x(gMultiplyKeywordList, "Modulate2x", 101);
    }

    void eTwoTextureMultiplyMaterial::ReadBlock(int32_t kind, eSDLReader& reader)
    {
        if (kind == -1)
            ResetTextureList();
        if (kind == -2 && !StageHasTexture(1))
        {
            // A data error: fatal for our own files, the dummy material for a mod's.
            reader.ReportError("eTwoTextureMultiplyMaterial", __LINE__, "Diffuse1 MUST be defined");
        }
        if (kind < 0)
        {
            eMaterial::ReadBlock(kind, reader);
            return;
        }
        reader.PushKeywords(gMultiplyKeywordList);
        if (!reader.Peek(TOKEN_KEYWORD))
        {
            reader.PopKeywords();
            eMaterial::ReadBlock(kind, reader);
            return;
        }
        const int32_t id = reader.ReadKeyword();
        reader.PopKeywords();
        if (id == 100)
            ReadStageTextureAt(1, reader);
        else if (id == 101)
            modulate2x = 1;
    }

    eResource* eTwoTextureMultiplyMaterial::CreateSameClass() const
    {
        return eReferenced::New<eTwoTextureMultiplyMaterial>();
    }

    void eTwoTextureMultiplyMaterial::CopyFrom(const eResource& source, uint32_t mode)
    {
        eMaterial::CopyFrom(source, mode);
        if (const auto* other = dynamic_cast<const eTwoTextureMultiplyMaterial*>(&source))
            modulate2x = other->modulate2x;
    }

    uint32_t eTwoTextureMultiplyMaterial::BaseFeatures() const
    {
        return r_noLightmapMtl ? eMaterial::BaseFeatures() : 6u << 24;
    }

    ShaderKey eTwoTextureMultiplyMaterial::ComputeShaderKey(int32_t pass, const ePrimitive& primitive)
    {
        ShaderKey key = eMaterial::ComputeShaderKey(pass, primitive);
        if (!r_noLightmapMtl)
            key.pixel |= 1u << 13;
        return key;
    }

    void eTwoTextureMultiplyMaterial::SetPixelConstants(const ePrimitive& primitive, int32_t)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        const uint32_t mode = Mode();
        const bool test = (mode == MODE_TEST_EQUAL || mode == MODE_TEST) && !(primitive.materialMode & FEATURE_FORCE_BLEND);
        const float c[4] = {intensity, modulate2x ? 2.0f : 1.0f, 0.0f, test ? float(alphaRef) / 255.0f : 0.0f};
        device->SetConstantsPixel(eHwConstantHandle{1, 10}, c, 1);
    }
}
