// What the contexts of the "gl45" device record and the device thread replays: commands (calls on the
// executor) in streams with their own byte arena, and command lists that hold a finished stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "zel/render/device/hw_device.h"

namespace Render
{
    namespace Gl
    {
        struct eExecutor;

        // A recorded command: a call on the executor. Captures of up to kInline bytes (uploads, draws and
        // most settings) live inside the command itself, so that recording and replaying a frame allocate
        // nothing per command on one thread to be freed on the other; larger ones go to the heap.
        class eCommand
        {
        public:
            template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, eCommand>>>
            eCommand(F&& f)  // NOLINT: made from lambdas at every recording site
            {
                using T = std::decay_t<F>;
                if constexpr (sizeof(T) <= kInline && alignof(T) <= alignof(std::max_align_t) &&
                              std::is_nothrow_move_constructible_v<T>)
                {
                    new (storage) T(std::forward<F>(f));
                    invoke = [](void* p, eExecutor& x) { (*static_cast<T*>(p))(x); };
                    manage = [](void* to, void* from) noexcept {
                        if (to)
                            new (to) T(std::move(*static_cast<T*>(from)));
                        static_cast<T*>(from)->~T();
                    };
                }
                else
                {
                    *reinterpret_cast<T**>(storage) = new T(std::forward<F>(f));
                    invoke = [](void* p, eExecutor& x) { (**static_cast<T**>(p))(x); };
                    manage = [](void* to, void* from) noexcept {
                        if (to)
                            *static_cast<T**>(to) = *static_cast<T**>(from);
                        else
                            delete *static_cast<T**>(from);
                    };
                }
            }
            eCommand(eCommand&& other) noexcept : invoke(other.invoke), manage(other.manage)
            {
                if (manage)
                    manage(storage, other.storage);
                other.manage = nullptr;
                other.invoke = nullptr;
            }
            eCommand& operator=(eCommand&& other) noexcept
            {
                if (this != &other)
                {
                    this->~eCommand();
                    new (this) eCommand(std::move(other));
                }
                return *this;
            }
            eCommand(const eCommand&) = delete;
            eCommand& operator=(const eCommand&) = delete;
            ~eCommand()
            {
                if (manage)
                    manage(nullptr, storage);
            }
            void operator()(eExecutor& x) { invoke(storage, x); }

        private:
            static constexpr size_t kInline = 48;
            alignas(std::max_align_t) unsigned char storage[kInline];
            void (*invoke)(void*, eExecutor&) = nullptr;
            void (*manage)(void* to, void* from) noexcept = nullptr;
        };

        // A recorded command stream with its own byte arena for the data the commands carry (constants),
        // kept in blocks that are reused when the stream is.
        class eStream : public std::vector<eCommand>
        {
        public:
            uint8_t* Allocate(size_t bytes)
            {
                bytes = (bytes + 15) & ~size_t(15);
                if (bytes > kBlock)
                {
                    large.push_back(std::make_unique<uint8_t[]>(bytes));
                    return large.back().get();
                }
                if (blockIndex >= blocks.size() || used + bytes > kBlock)
                {
                    if (blockIndex < blocks.size() && used > 0)
                        ++blockIndex;
                    if (blockIndex >= blocks.size())
                        blocks.push_back(std::make_unique<uint8_t[]>(kBlock));
                    used = 0;
                }
                uint8_t* p = blocks[blockIndex].get() + used;
                used += bytes;
                return p;
            }
            void Reset()
            {
                clear();
                large.clear();
                blockIndex = 0;
                used = 0;
            }

        private:
            static constexpr size_t kBlock = 64 * 1024;
            std::vector<std::unique_ptr<uint8_t[]>> blocks;
            std::vector<std::unique_ptr<uint8_t[]>> large;
            size_t blockIndex = 0;
            size_t used = 0;
        };

        class eCommandList : public eHwCommandList
        {
        public:
            std::shared_ptr<eStream> stream = std::make_shared<eStream>();
        };
    }
}
