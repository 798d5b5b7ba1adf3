#pragma once
// The picture a dialog keeps of itself: a render target to draw into and the sprite over its colour
// surface that shows it. Buffered dialogs redraw it only when something in them changed; the console
// composes its lines in one. Without a render device the target has no surface and the sprite shows
// nothing, but both exist, so drawing runs the same way. "main_loop" only.

#include <cstdint>

class eSprite;

namespace Render
{
    class eTarget;
}

namespace GUI
{
    class eDialogImage
    {
    public:
        // Colour render texture; with this bit the texture keeps alpha and is blended premultiplied.
        static constexpr uint32_t kColourTarget = 0x1;
        static constexpr uint32_t kAlphaTarget = 0x80;
        // No side of an image is larger.
        static constexpr int32_t kMaxSide = 4096;

        // The sides are capped at kMaxSide.
        eDialogImage(int32_t width, int32_t height, uint32_t targetFlags);
        ~eDialogImage();
        eDialogImage(const eDialogImage&) = delete;
        eDialogImage& operator=(const eDialogImage&) = delete;

        Render::eTarget* Target() const { return target; }
        eSprite* Sprite() const { return sprite; }
        int32_t Width() const { return width; }
        int32_t Height() const { return height; }
        uint32_t TargetFlags() const { return flags; }

    private:
        Render::eTarget* target = nullptr;
        eSprite* sprite = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t flags = 0;
    };
}
