#include "zel/render/device/first_frame.h"

#include <cmath>
#include <cstring>

namespace Render
{
    namespace FirstFrameDetail
    {
        constexpr eHwConstantHandle kObjectSlot{0, 8};
        constexpr eHwConstantHandle kLightSlot{2, 3};

        struct eMatrix
        {
            float m[4][4] = {};
        };

        eMatrix Multiply(const eMatrix& a, const eMatrix& b)
        {
            eMatrix r;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                {
                    float s = 0;
                    for (int k = 0; k < 4; ++k)
                        s += a.m[i][k] * b.m[k][j];
                    r.m[i][j] = s;
                }
            return r;
        }

        eMatrix Identity()
        {
            eMatrix r;
            for (int i = 0; i < 4; ++i)
                r.m[i][i] = 1;
            return r;
        }

        // Row-vector matrices (p' = p * M), left-handed, depth 0..1.
        eMatrix RotationY(float a)
        {
            eMatrix r = Identity();
            r.m[0][0] = std::cos(a), r.m[0][2] = -std::sin(a), r.m[2][0] = std::sin(a), r.m[2][2] = std::cos(a);
            return r;
        }
        eMatrix RotationX(float a)
        {
            eMatrix r = Identity();
            r.m[1][1] = std::cos(a), r.m[1][2] = std::sin(a), r.m[2][1] = -std::sin(a), r.m[2][2] = std::cos(a);
            return r;
        }
        eMatrix ScaleTranslate(float s, float x, float y, float z)
        {
            eMatrix r = Identity();
            r.m[0][0] = r.m[1][1] = r.m[2][2] = s;
            r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z;
            return r;
        }
        eMatrix Perspective(float fovY, float aspect, float zn, float zf)
        {
            eMatrix r;
            float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
            r.m[0][0] = xs, r.m[1][1] = ys, r.m[2][2] = zf / (zf - zn), r.m[2][3] = 1, r.m[3][2] = -zn * zf / (zf - zn);
            return r;
        }
        void StoreTransposed(const eMatrix& a, float* out)
        {
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    out[i * 4 + j] = a.m[j][i];
        }
    }
    using namespace FirstFrameDetail;

    std::vector<eFirstFrame::eVertex> eFirstFrame::CubeVertices()
    {
        std::vector<eVertex> v;
        const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (auto& f : n)
        {
            // Two axes across the face.
            float u[3] = {f[1] + f[2] != 0 ? 1.0f : 0.0f, f[0] != 0 ? 1.0f : 0.0f, 0};
            if (f[2] != 0)
                u[0] = 1, u[1] = 0;
            float w[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (auto& c : corners)
            {
                eVertex e;
                for (int i = 0; i < 3; ++i)
                {
                    e.position[i] = 0.5f * (f[i] + c[0] * u[i] + c[1] * w[i]);
                    e.normal[i] = f[i];
                }
                e.uv[0] = (c[0] + 1) * 0.5f;
                e.uv[1] = (c[1] + 1) * 0.5f;
                v.push_back(e);
            }
        }
        return v;
    }

    std::vector<uint16_t> eFirstFrame::CubeIndices()
    {
        std::vector<uint16_t> i;
        for (uint16_t f = 0; f < 6; ++f)
            for (uint16_t k : {0, 2, 1, 0, 3, 2})  // counter-clockwise as seen from outside, on screen
                i.push_back(uint16_t(f * 4 + k));
        return i;
    }

    std::vector<uint8_t> eFirstFrame::CheckerTexture()
    {
        std::vector<uint8_t> px(64 * 64 * 4);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                bool odd = ((x / 8) ^ (y / 8)) & 1;
                uint8_t* p = &px[size_t(y * 64 + x) * 4];
                p[0] = odd ? 0x30 : 0xE0;  // blue
                p[1] = odd ? 0x90 : 0x60;  // green
                p[2] = odd ? 0xF0 : 0x20;  // red
                p[3] = 0xFF;
            }
        return px;
    }

    eFirstFrame::eFirstFrame(eHwDevice* device, const std::string& source, uint32_t size) : device(device), size(size)
    {
        auto compile = [&](const char* entry, const char* profile, std::vector<uint8_t>& code) {
            const Shader::eCompileData* data =
                device->CompileShader("shader/first_frame.hlsl", entry, profile, source.c_str(), source.size(), {}, nullptr);
            if (data->code)
                code.assign(static_cast<const uint8_t*>(data->code), static_cast<const uint8_t*>(data->code) + data->size);
            else
                error += data->errorText ? data->errorText : "compilation failed";
            device->FreeCompileData(data);
            return !code.empty();
        };
        if (!compile("VSMain", device->GetProfileVertex(), vsCode) || !compile("PSMain", device->GetProfilePixel(), psCode))
            return;
        vs = device->CreateShaderVertex(vsCode.data(), vsCode.size());
        ps = device->CreateShaderPixel(psCode.data(), psCode.size());
        device->CreateRenderTarget(size, size, HWFMT_A8R8G8B8, 0, false, &target);
        device->CreateDepthStencilSurface(size, size, HWFMT_D24S8, 0, &depth);
        auto checker = CheckerTexture();
        eHwSubresourceData data{64 * 4, checker.data()};
        device->CreateTextureEx(64, 64, 1, 1, &data, 0, HWFMT_A8R8G8B8, 1, &texture, false, 3, false);
        auto v = CubeVertices();
        auto i = CubeIndices();
        device->CreateVertexBuffer(uint32_t(v.size() * sizeof(eVertex)), 0, 1, &vertices);
        device->CreateIndexBuffer(uint32_t(i.size() * 2), 0, 0, 1, &indices);
        auto* context = device->GetImmediateContext();
        context->UpdateBuffer(v.data(), vertices, 0, 0);
        context->UpdateBuffer(i.data(), indices, 0, 0);
        format.elements = {{2, 0, 0, 0, 0, 0}, {2, 1, 0, 12, 0, 0}, {1, 3, 0, 24, 0, 0}};
        eHwSamplerDesc sd;
        sd.filter = 2;
        sampler = device->CreateStateSampler(sd);
        eHwRasterizerDesc rd;
        rd.cullMode = 1;
        rasterizer = device->CreateStateRasterizer(rd);
        eHwDepthStencilDesc dd;
        dd.depthFunction = 3;
        dd.depthWrite = true;
        depthState = device->CreateStateDepthStencil(dd);
        blend = device->CreateStateBlend({}, 0xF);
        device->DeclareConstantsVertex(kObjectSlot);
        device->DeclareConstantsPixel(kLightSlot);
        ok = vs && ps && target && depth && texture;
    }

    eFirstFrame::~eFirstFrame()
    {
        if (ok)
        {
            device->RemoveConstantsVertex(kObjectSlot);
            device->RemoveConstantsPixel(kLightSlot);
        }
        auto* context = device->GetImmediateContext();
        context->ExecuteCommandList(nullptr);  // drops the context's references
        for (eReferenced* r : std::initializer_list<eReferenced*>{target, depth, texture, vertices, indices, vs, ps,
                                                                  sampler, rasterizer, depthState, blend})
            if (r)
                r->Release();
    }

    void eFirstFrame::CopyMatrices(float angle, uint32_t index, uint32_t copies, float out[32]) const
    {
        eMatrix place;
        if (copies <= 1)
            place = ScaleTranslate(1, 0, 0, 0);
        else
        {
            uint32_t side = uint32_t(std::ceil(std::sqrt(float(copies))));
            float cell = 2.0f / float(side);
            place = ScaleTranslate(cell * 0.6f, -1 + cell * (float(index % side) + 0.5f),
                                   1 - cell * (float(index / side) + 0.5f), 0);
        }
        eMatrix world = Multiply(Multiply(RotationY(angle), RotationX(0.6f)), place);
        eMatrix view = ScaleTranslate(1, 0, 0, 2.2f);
        eMatrix wvp = Multiply(Multiply(world, view), Perspective(1.0f, 1.0f, 0.1f, 10.0f));
        StoreTransposed(wvp, out);
        StoreTransposed(world, out + 16);
    }

    void eFirstFrame::Draw(eHwDeviceContext* context, float angle, uint32_t copies)
    {
        if (!ok)
            return;
        Begin(context);
        for (uint32_t c = 0; c < copies; ++c)
            DrawCopy(context, angle, c, copies);
    }

    void eFirstFrame::Begin(eHwDeviceContext* context)
    {
        if (!ok)
            return;
        context->SetRenderTarget(0, target);
        context->SetDepthStencil(depth);
        const float clear[4] = {0.1f, 0.1f, 0.15f, 1};
        context->Clear(3, clear, 1.0f, 0);
        context->SetViewport({0, 0, int32_t(size), int32_t(size), 0, 1});
        context->SetShaderVertex(vs);
        context->SetShaderPixel(ps);
        context->SetVertexFormat(&format);
        context->SetVertexBuffer(vertices, sizeof(eVertex), 0);
        context->SetIndexBuffer(indices, 0);
        context->SetTexture(0, texture, HWTEXSTAGE_PIXEL);
        context->SetSampler(0, sampler);
        context->SetStateRasterizer(rasterizer);
        context->SetStateDepthStencil(depthState);
        context->SetStateBlend(blend);
        const float light[12] = {-0.4f, -0.6f, 0.7f, 0, 1.0f, 0.95f, 0.85f, 1, 0.25f, 0.25f, 0.3f, 1};
        context->SetConstantsPixel({kLightSlot.slot, 0}, light, 3);
    }

    void eFirstFrame::DrawCopy(eHwDeviceContext* context, float angle, uint32_t index, uint32_t copies)
    {
        if (!ok)
            return;
        float matrices[32];
        CopyMatrices(angle, index, copies, matrices);
        context->SetConstantsVertex({kObjectSlot.slot, 0}, matrices, 8);
        context->DrawIndexed(HWPRIM_TRIANGLELIST, 0, 24, 0, 12);
    }
}
