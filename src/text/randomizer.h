#pragma once
// XRnd::eRandomizer: the game's random generator, a 32-bit linear congruential generator whose
// state, draw count and draw forms are fixed, so that two machines that start from the same state
// and draw in the same order get the same numbers. Each draw advances the state once:
//     state = state * 0x7FF8A3ED + 0x2AA01D31;  value = state >> 8 (24 bits)
// Every thread has its own generator and a current-generator pointer; inside a simulation step the
// synchronised generator "synced_global" is current, so that draws made outside the step never
// advance the synchronised sequence. One thread draws from a generator at a time, except while a
// draw lock is set (the scene's parallel item pass shares the two named generators between its
// workers): then every draw takes that lock, so state and count stay whole, though the order of
// the draws across threads is not fixed.
//
//     XRnd::eRandomizer* rnd = XRnd::CurrentRandomizer();
//     int slot = rnd->Index(slots);            // one draw
#include "core/referenced.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace XRnd
{
    // Index(0), IntRange with b <= a: a programming error with a clear message (never a division
    // by zero).
    [[noreturn]] void EmptyRangeError(const char* operation, int64_t a, int64_t b);

    class eRandomizer
    {
    public:
        enum Kind : int32_t { e_thread = 0, e_synced_global = 1, e_entity_local = 3, e_entity = 4 };

        eRandomizer() = default;
        explicit eRandomizer(uint32_t seed, std::string name = {}, int32_t kind = e_thread)
            : state(seed), name(std::move(name)), kind(kind) {}
        virtual ~eRandomizer() = default;
        eRandomizer(const eRandomizer&) = default;
        eRandomizer& operator=(const eRandomizer&) = default;

        void SetSeed(uint32_t seed) { state = seed; }
        uint32_t Seed() const { return state; }
        uint32_t Count() const { return draws; }
        void SetCount(uint32_t count) { draws = count; }
        const std::string& Name() const { return name; }
        int32_t GetKind() const { return kind; }
        void SetKind(int32_t value) { kind = value; }
        void SetName(std::string value) { name = std::move(value); }

        uint32_t Next()
        {
            if (drawLock != nullptr)
            {
                std::lock_guard<std::mutex> guard(*drawLock);
                return Advance();
            }
            return Advance();
        }
        // Null: no lock (the normal case).
        void SetDrawLock(std::mutex* lock) { drawLock = lock; }
        // [0, 1)
        float Unit() { return float(Next()) * (1.0f / 16777216.0f); }
        // [0, n)
        uint32_t Index(uint32_t n)
        {
            if (n == 0)
                EmptyRangeError("Index", 0, 0);
            return Next() % n;
        }
        // [a, b)
        int32_t IntRange(int32_t a, int32_t b)
        {
            if (b <= a)
                EmptyRangeError("IntRange", a, b);
            return int32_t(uint32_t(a) + Next() % (uint32_t(b) - uint32_t(a)));
        }
        float FloatRange(float a, float b) { return a + (b - a) * Unit(); }

    private:
        uint32_t Advance()
        {
            state = state * 0x7FF8A3EDu + 0x2AA01D31u;
            ++draws;
            return state >> 8;
        }

        uint32_t state = 0;
        uint32_t draws = 0;
        std::mutex* drawLock = nullptr;
        std::string name;
        int32_t kind = e_thread;
    };

    // A named generator that can be shared by reference ("synced_global", "entity_local").
    class eEntityRandomizer : public eReferenced, public eRandomizer
    {
    public:
        eEntityRandomizer(std::string name, int32_t kind) : eRandomizer(0, std::move(name), kind) {}
    };

    // The two shared generators, created on first use.
    eEntityRandomizer& SyncedGlobalRandomizer();
    eEntityRandomizer& EntityLocalRandomizer();

    // The calling thread's own generator (state 0 until seeded).
    eRandomizer& ThreadRandomizer();
    // The calling thread's current generator; the own one until another is made current.
    eRandomizer& CurrentRandomizer();
    // Makes a generator current on the calling thread; returns the one current before.
    eRandomizer& SetCurrentRandomizer(eRandomizer& generator);

    // Makes the thread's own generator current for a scope and leaves the previous generator as it
    // was (state and draw count), for local draws inside a simulation step. Outside a step the own
    // generator was current already and simply advances.
    class eLocalRandomScope
    {
    public:
        eLocalRandomScope();
        ~eLocalRandomScope();
        eLocalRandomScope(const eLocalRandomScope&) = delete;
        eLocalRandomScope& operator=(const eLocalRandomScope&) = delete;

    private:
        eRandomizer* previous;
        uint32_t seed;
        uint32_t count;
    };
}
