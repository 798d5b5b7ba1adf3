#include "device/sound_stand_in.h"

#include <mutex>

namespace Device
{
    namespace
    {
        std::mutex lock;
        eResourceName last;
    }

    void PlaySound2D(const eResourceName& name)
    {
        std::lock_guard guard(lock);
        last = name;
    }

    eResourceName LastSound2D()
    {
        std::lock_guard guard(lock);
        return last;
    }

    void ClearLastSound2D()
    {
        std::lock_guard guard(lock);
        last = eResourceName();
    }
}
