#pragma once
// The texture of one material stage: its bitmap, the surface bound for it (for a bitmap animated
// frame by frame, the current frame's surface), an optional texture matrix (the first frame's
// sub-rectangle of a shared atlas, or one the material sets) and the timer that animates bitmaps of
// several frames. Materials keep one per stage, index for index parallel to their stage list.
//
// Surfaces arrive lazily: RequestLoad makes the bitmap build its surfaces, UpdateTexture picks the
// atlas or the current frame. A texture is updated by the thread that applies its material; the
// bitmap's own load lock guards loading.

#include "zel/render/sprite_animation.h"

#include <cstdint>
#include <memory>
#include <vector>

class eBitmap;
class eSurface;
class eSDLReader;
class eResourceName;

namespace Render
{
    class eHwResource;

    class eMaterialTexture
    {
    public:
        enum : uint8_t
        {
            SUB_RECT_MATRIX = 0x1,  // compute the sub-rectangle matrix when the surface arrives
            REAL_TIME = 0x2,        // animate with the real-time clock instead of game time
        };

        eMaterialTexture() = default;
        eMaterialTexture(const eMaterialTexture& other) { CopyTexture(other); }
        eMaterialTexture& operator=(const eMaterialTexture& other);
        virtual ~eMaterialTexture();

        virtual void CopyTexture(const eMaterialTexture& other);
        virtual void ReleaseDeviceData();
        virtual void RequestLoad(bool flag);
        virtual void UpdateTexture();
        virtual void SetFrame(int32_t index);
        virtual void Unload();
        virtual void ReleaseSurface();
        virtual void SetSurface(eSurface* newSurface);

        void SetBitmap(eBitmap* newBitmap, uint32_t loadKind, uint32_t textureFlags);
        void LoadTexture(const eResourceName& name, uint32_t loadKind, uint32_t textureFlags);
        void ReadTexture(eSDLReader& reader, uint32_t loadKind, uint32_t textureFlags);
        eSurface* CurrentSurface();
        // The surface's sampled device resource after its upload; null without a surface.
        eHwResource* CurrentView();
        bool CurrentFrame(int32_t time, int32_t& frame);
        void ReadFormat();
        void ComputeSubRectMatrix();
        bool HasContent() const { return bitmap || surface; }
        void SetMatrix(const float (&m)[16]);
        void ClearMatrix() { matrix.reset(); }

        eBitmap* bitmap = nullptr;                 // counted
        std::unique_ptr<float[]> matrix;           // 4 x 4, row-major
        eFXTimerState timerState;
        eFXTimer timer;
        eSurface* surface = nullptr;               // counted
        uint32_t format = 0;
        uint8_t flags = 0;
        int32_t samplerSlot = 0;
    };

    using eMaterialTextures = std::vector<eMaterialTexture>;

    // The device resource a surface is sampled through (its second resource), after its upload.
    eHwResource* SurfaceView(eSurface* surface);

    // Runs over a material's texture list.
    void UpdateTextures(eMaterialTextures& textures);
    void RequestTextures(eMaterialTextures& textures, bool flag);
    void ReleaseTextures(eMaterialTextures& textures);
    void BindSamplers(eMaterialTextures& textures, bool wrap, bool filtered);
    void BindTextures(eMaterialTextures& textures, bool load);
    void UnbindTextures(eMaterialTextures& textures);
    bool AnyAnimated(const eMaterialTextures& textures);
    void ClearTextures(eMaterialTextures& textures);
    void CopyTextures(eMaterialTextures& textures, const eMaterialTextures& other);
    // The folder named by the registry value "common_textures" on the thread's texture folder stack.
    void PushCommonTexturesFolder();
    void PopCommonTexturesFolder();
}
