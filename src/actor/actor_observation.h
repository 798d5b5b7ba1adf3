#pragma once
// Who observes (has unmasked) an actor: one entry per player 0..17 with a permanent-observer count,
// an unmask deadline and the quant the observed state last changed, from which a fade of 0.3 s in
// or out gives the actor's visibility factor. Updated once per step of every active actor in the
// sequential entity pass (it draws one synchronised number per call), replicated by the master.

#include <array>
#include <cstddef>
#include <cstdint>

class eActor;
class eSyncer;
namespace IO
{
    class eStream;
}

struct eActorObservationEntry
{
    eActor* owner = nullptr;
    uint8_t player = 0;
    uint16_t permanent = 0;
    bool observed = false;
    bool changed = false;
    int32_t since = 0;
    int32_t until = 0;
};

class eActorObservation
{
public:
    static constexpr int32_t kPlayers = 18;
    static constexpr int32_t kFadeQuants = 300;

    explicit eActorObservation(eActor* owner = nullptr);
    void SetOwner(eActor* actor);

    void Unmask(int32_t player, int32_t durationQuants);
    void SetObserved(int32_t player, bool observed);
    // Re-evaluates every scene player's entry; true when one changed.
    bool Update();
    bool IsObservedBy(int32_t player) const;
    float Factor(int32_t player);
    bool AnyChanged() const;

    // The payload of the observer update: changed entries (clearing their marks), ended by 255.
    void WriteChanges(IO::eStream& stream);
    // False when the stream ends early or names a player out of range.
    bool ReadChanges(IO::eStream& stream);

    eActorObservationEntry& Entry(int32_t player) { return entries[size_t(player)]; }
    const eActorObservationEntry& Entry(int32_t player) const { return entries[size_t(player)]; }
    int32_t NextChange() const { return nextChange; }

private:
    void EvaluateEntry(eActorObservationEntry& entry);
    static void RestartFade(eActorObservationEntry& entry, int32_t now);
    bool ObservedOrAllied(int32_t player) const;

    eActor* owner = nullptr;
    float cachedFactor = 1.0f;
    int32_t cacheQuant = -1;
    int32_t cachePlayer = -1;
    int32_t nextChange = 0;
    std::array<eActorObservationEntry, kPlayers> entries;
};
