#pragma once
// The one hardware cursor picture. The cursor code rebuilds it from the cursor sprite's current
// frame (main_loop), at most every 20 ms and only when the frame changed; the window thread hands
// it to the window every 20 ms. Both hold its lock while they touch it. An empty picture means no
// cursor picture (the window shows none until the next successful rebuild).

#include "platform/window_backend.h"

#include <cstdint>
#include <functional>
#include <mutex>

class eReferenced;
class eSprite;

namespace GUI
{
    // One frame of a cursor picture as the rebuild reads it.
    struct eCursorFrame
    {
        struct ePixels
        {
            const uint8_t* rows = nullptr;  // top row first, 4 bytes a pixel (ARGB words)
            int32_t pitch = 0;
            int32_t width = 0;
            int32_t height = 0;
        };
        // Names the frame's pixels; held while it is the last frame built.
        eReferenced* surface = nullptr;
        int16_t index = -1;
        int32_t hotSpot[2] = {0, 0};
        // False when the pixels cannot be read; each true answer is followed by one unlock.
        std::function<bool(ePixels&)> lock;
        std::function<void()> unlock;
    };

    class eHardwareCursor
    {
    public:
        static constexpr int32_t kSize = 32;
        static constexpr int64_t kRebuildMilliseconds = 20;

        eHardwareCursor() = default;
        ~eHardwareCursor();
        eHardwareCursor(const eHardwareCursor&) = delete;
        eHardwareCursor& operator=(const eHardwareCursor&) = delete;

        std::mutex& Lock() { return lock; }
        // Read under the lock.
        const Device::eCursorImage& Image() const { return image; }
        // From the sprite's current frame, or no picture without a sprite.
        void Update(eSprite* sprite);
        // The same at a given time in milliseconds; null is no sprite.
        void Update(const eCursorFrame* frame, int64_t nowMilliseconds);
        void SetImage(Device::eCursorImage picture);
        // Drops the picture and the held frame.
        void Release();

    private:
        void Publish(bool withPixels);

        std::mutex lock;
        Device::eCursorImage image;
        // The image as the last copy left it: pixels the copy does not reach keep their old values.
        std::vector<uint32_t> bitmap = std::vector<uint32_t>(size_t(kSize) * kSize, 0u);
        eReferenced* heldSurface = nullptr;
        int16_t lastIndex = -1;
        int32_t hotSpot[2] = {0, 0};
        bool frameBuilt = false;
        bool built = false;
        int64_t lastRebuild = 0;
    };

    eHardwareCursor& HardwareCursor();
}
