#include "zel/render/material_texture.h"

#include "data/registry.h"
#include "data/sdl_reader.h"
#include "io/resource_name.h"
#include "zel/render/bitmap.h"
#include "zel/render/bitmap_loading.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_state_cache.h"
#include "zel/render/surface.h"

#include <cstring>

namespace Render
{
    eMaterialTexture& eMaterialTexture::operator=(const eMaterialTexture& other)
    {
        if (this != &other)
        {
            Unload();
            CopyTexture(other);
        }
        return *this;
    }

    eMaterialTexture::~eMaterialTexture()
    {
        if (bitmap)
            bitmap->Release();
        if (surface)
            surface->Release();
    }

    void eMaterialTexture::CopyTexture(const eMaterialTexture& other)
    {
        if (other.bitmap)
            other.bitmap->AddRef();
        if (bitmap)
            bitmap->Release();
        bitmap = other.bitmap;
        timer = other.timer;
        timerState.start = other.timerState.start;
        timerState.pause = other.timerState.pause;
        timerState.flags = other.timerState.flags & 3;
        if (other.surface)
            other.surface->AddRef();
        if (surface)
            surface->Release();
        surface = other.surface;
        matrix.reset();
        if (other.matrix)
        {
            matrix = std::make_unique<float[]>(16);
            std::memcpy(matrix.get(), other.matrix.get(), 16 * sizeof(float));
        }
        flags = uint8_t((flags & ~SUB_RECT_MATRIX) | (other.flags & SUB_RECT_MATRIX));
        format = other.format;
        samplerSlot = other.samplerSlot;
    }

    void eMaterialTexture::ReleaseDeviceData()
    {
        if (bitmap)
        {
            bitmap->ReleaseSurfaces();
            bitmap->ReleaseImages();
        }
        ReleaseSurface();
    }

    void eMaterialTexture::RequestLoad(bool flag)
    {
        if (!bitmap)
            return;
        bitmap->Load(bitmap->LoadKind(), true);
        if (bitmap->FrameCount() > 1)
        {
            timerState.flags |= eFXTimerState::IN_USE;
            if (bitmap->Flags() & eBitmap::Play)
                timerState.Control(eFXTimerState::CONTROL_RESUME, (flags & REAL_TIME) != 0);
        }
        UpdateTexture();
    }

    void eMaterialTexture::UpdateTexture()
    {
        if (!bitmap)
            return;
        const bool wantMatrix = (flags & SUB_RECT_MATRIX) && !surface;
        if (bitmap->Flags() & eBitmap::TextureAnimation)
        {
            if (!bitmap->HasFrameSurfaces())
                RequestLoad(true);
            else if (bitmap->Flags() & eBitmap::Play)
            {
                const int32_t now = AnimationTimeMs((flags & REAL_TIME) != 0);
                float x = 0;
                const bool running = timer.Evaluate(now, timerState, x);
                const int32_t frame = bitmap->FrameAt(x);
                if (!running && (timerState.flags & eFXTimerState::IN_USE))
                    timerState.ControlAt(eFXTimerState::CONTROL_PAUSE, now);
                SetFrame(frame);
            }
            else if (!surface)
            {
                SetFrame(0);
                ReadFormat();
            }
        }
        else if (!surface)
        {
            if (eSurface* atlas = bitmap->Atlas())
            {
                atlas->AddRef();
                surface = atlas;
                ReadFormat();
            }
            else
                RequestLoad(true);
        }
        if (wantMatrix)
            ComputeSubRectMatrix();
    }

    void eMaterialTexture::SetFrame(int32_t index)
    {
        ReleaseSurface();
        if (!bitmap)
            return;
        if (eSurface* frame = bitmap->FrameSurface(index))
        {
            frame->AddRef();
            surface = frame;
        }
    }

    void eMaterialTexture::Unload()
    {
        if (bitmap)
            bitmap->Release();
        bitmap = nullptr;
        matrix.reset();
        ReleaseSurface();
    }

    void eMaterialTexture::ReleaseSurface()
    {
        if (surface)
            surface->Release();
        surface = nullptr;
    }

    void eMaterialTexture::SetSurface(eSurface* newSurface)
    {
        if (newSurface)
            newSurface->AddRef();
        ReleaseSurface();
        surface = newSurface;
    }

    void eMaterialTexture::SetBitmap(eBitmap* newBitmap, uint32_t loadKind, uint32_t textureFlags)
    {
        if (newBitmap)
            newBitmap->AddRef();
        Unload();
        bitmap = newBitmap;
        flags = uint8_t((flags & ~SUB_RECT_MATRIX) | (textureFlags & 1));
        if (!bitmap)
            return;
        uint32_t f = bitmap->Flags();
        f = (f & ~uint32_t(eBitmap::LoadKindMask)) | ((loadKind & 0xFF) << eBitmap::kLoadKindShift);
        if ((loadKind & 0x11) == 0x11)
            f &= ~uint32_t(eBitmap::Mipmap);
        bitmap->SetFlags(f);
        timer.mode = uint8_t(((f & eBitmap::Reverse) ? eFXTimer::MODE_REVERSE : 0) |
                             ((f & eBitmap::Loop) ? eFXTimer::MODE_LOOP : 0) |
                             ((f & eBitmap::PingPong) ? eFXTimer::MODE_PINGPONG : 0));
        timer.duration = bitmap->TotalWeight();
        if (!(textureFlags & 2))
            RequestLoad(false);
    }

    void eMaterialTexture::LoadTexture(const eResourceName& name, uint32_t loadKind, uint32_t textureFlags)
    {
        Unload();
        if (name.Path().empty())
            return;
        eBitmap* found = GetBitmap(name);
        SetBitmap(found, loadKind, textureFlags);
        if (found)
            found->Release();
    }

    void eMaterialTexture::ReadTexture(eSDLReader& reader, uint32_t loadKind, uint32_t textureFlags)
    {
        Unload();
        PushCommonTexturesFolder();
        struct ePop
        {
            ~ePop() { PopCommonTexturesFolder(); }
        } pop;
        const eResourceName name = ReadResourceName(reader);
        eBitmap* found = GetBitmap(name);
        try
        {
            if (found && !reader.Peek(TOKEN_BLOCK_END))
                found->Read(reader);
        }
        catch (...)
        {
            // A damaged outside file: the reference taken here goes with the error.
            found->Release();
            throw;
        }
        SetBitmap(found, loadKind, textureFlags);
        if (found)
            found->Release();
        timer.name = "material timer for " + name.Path();
    }

    eSurface* eMaterialTexture::CurrentSurface()
    {
        if (bitmap && !surface)
            RequestLoad(true);
        return surface;
    }

    eHwResource* eMaterialTexture::CurrentView()
    {
        return SurfaceView(CurrentSurface());
    }

    eHwResource* SurfaceView(eSurface* surface)
    {
        if (!surface)
            return nullptr;
        surface->Upload();
        if (eHwTexture* texture = surface->TextureB())
            return texture;
        return surface->SurfaceB();
    }

    bool eMaterialTexture::CurrentFrame(int32_t time, int32_t& frame)
    {
        if (!bitmap)
            return false;
        float x = 0;
        const bool running = timer.Evaluate(time, timerState, x);
        frame = bitmap->FrameAt(x);
        return running;
    }

    void eMaterialTexture::ReadFormat()
    {
        if (!surface)
            return;
        eHwTextureDesc desc;
        surface->Describe(desc);
        format = uint32_t(desc.format);
    }

    void eMaterialTexture::SetMatrix(const float (&m)[16])
    {
        if (!matrix)
            matrix = std::make_unique<float[]>(16);
        std::memcpy(matrix.get(), m, sizeof m);
    }

    void eMaterialTexture::ComputeSubRectMatrix()
    {
        matrix.reset();
        if (!bitmap || !surface || (bitmap->Flags() & eBitmap::TextureAnimation) || bitmap->Frames().empty())
            return;
        const eHwRect& r = bitmap->Frames()[0].rect;
        const float w = float(surface->Width()), h = float(surface->Height());
        if (r.right - r.left == surface->Width() && r.bottom - r.top == surface->Height())
            return;
        if (w <= 0 || h <= 0)
            return;
        const float m[16] = {float(r.right - r.left) / w, 0, 0, 0, 0, float(r.bottom - r.top) / h, 0, 0,
                             float(r.left) / w, float(r.top) / h, 1, 0, 0, 0, 0, 1};
        SetMatrix(m);
    }

    void UpdateTextures(eMaterialTextures& textures)
    {
        for (eMaterialTexture& t : textures)
            t.UpdateTexture();
    }

    void RequestTextures(eMaterialTextures& textures, bool flag)
    {
        for (eMaterialTexture& t : textures)
            t.RequestLoad(flag);
    }

    void ReleaseTextures(eMaterialTextures& textures)
    {
        for (eMaterialTexture& t : textures)
            t.ReleaseDeviceData();
    }

    void BindSamplers(eMaterialTextures& textures, bool wrap, bool filtered)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        for (eMaterialTexture& t : textures)
            if (t.HasContent())
                device->SetSampler(uint32_t(t.samplerSlot), GetSamplerStateFiltered(filtered, wrap ? 0 : 1, 0));
    }

    void BindTextures(eMaterialTextures& textures, bool load)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        for (size_t i = 0; i < textures.size(); ++i)
        {
            eMaterialTexture& t = textures[i];
            if (!t.HasContent())
                continue;
            device->SetTexture(uint32_t(i), load ? t.CurrentView() : nullptr, 0);
        }
    }

    void UnbindTextures(eMaterialTextures& textures)
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        for (size_t i = 0; i < textures.size(); ++i)
            if (textures[i].HasContent())
                device->SetTexture(uint32_t(i), nullptr, 0);
    }

    bool AnyAnimated(const eMaterialTextures& textures)
    {
        for (const eMaterialTexture& t : textures)
            if (t.bitmap && t.bitmap->FrameCount() > 1)
                return true;
        return false;
    }

    void ClearTextures(eMaterialTextures& textures)
    {
        for (eMaterialTexture& t : textures)
            t.Unload();
        textures.clear();
    }

    void CopyTextures(eMaterialTextures& textures, const eMaterialTextures& other)
    {
        for (eMaterialTexture& t : textures)
            t.Unload();
        textures.resize(other.size());
        for (size_t i = 0; i < other.size(); ++i)
            textures[i].CopyTexture(other[i]);
    }

    void PushCommonTexturesFolder()
    {
        PushTextureFolder(eResourceName::Normalized(eRegistryKey::FromString("common_textures").Value()));
    }

    void PopCommonTexturesFolder()
    {
        PopTextureFolder();
    }
}
