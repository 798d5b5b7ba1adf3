#pragma once
// The one hardware cursor picture. The cursor code rebuilds it when the shape changes (main_loop);
// the window thread hands it to the window every 20 ms. Both hold its lock while they touch it.

#include "platform/window_backend.h"

#include <mutex>

class eSprite;

namespace GUI
{
    class eHardwareCursor
    {
    public:
        std::mutex& Lock() { return lock; }
        // Read under the lock.
        const Device::eCursorImage& Image() const { return image; }
        // Takes the sprite's current frame. Until the cursor table's bitmaps exist only its hot spot
        // is known, and an empty picture keeps the system's arrow.
        void Update(const eSprite& sprite);
        void SetImage(Device::eCursorImage picture);

    private:
        std::mutex lock;
        Device::eCursorImage image;
    };

    eHardwareCursor& HardwareCursor();
}
