#pragma once
// One thread-local slot of the system: each thread reads and writes its own pointer.

#include <pthread.h>

namespace Platform
{
    class eThreadLocalSlot
    {
    public:
        eThreadLocalSlot() = default;
        ~eThreadLocalSlot() { Free(); }
        eThreadLocalSlot(const eThreadLocalSlot&) = delete;
        eThreadLocalSlot& operator=(const eThreadLocalSlot&) = delete;

        // 0, or the system's error number when no slot is left.
        int Allocate()
        {
            int result = pthread_key_create(&key, nullptr);
            valid = result == 0;
            return result;
        }
        void Free()
        {
            if (valid)
                pthread_key_delete(key);
            valid = false;
        }
        bool Valid() const { return valid; }
        void* Get() const { return valid ? pthread_getspecific(key) : nullptr; }
        void Set(void* value) { if (valid) pthread_setspecific(key, value); }

    private:
        pthread_key_t key{};
        bool valid = false;
    };
}
