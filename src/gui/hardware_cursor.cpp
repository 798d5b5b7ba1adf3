#include "gui/hardware_cursor.h"

#include "zel/render/sprite.h"

namespace GUI
{
    void eHardwareCursor::Update(const eSprite& sprite)
    {
        const std::lock_guard<std::mutex> guard(lock);
        image.hotSpot[0] = sprite.HotSpot()[0];
        image.hotSpot[1] = sprite.HotSpot()[1];
        ++image.serial;
    }

    void eHardwareCursor::SetImage(Device::eCursorImage picture)
    {
        const std::lock_guard<std::mutex> guard(lock);
        const uint32_t serial = image.serial + 1;
        image = std::move(picture);
        image.serial = serial;
    }

    eHardwareCursor& HardwareCursor()
    {
        // Constructed at static initialisation, like the window thread's timer that reads it.
        static eHardwareCursor cursor;
        return cursor;
    }
}
