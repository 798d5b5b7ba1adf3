#include "actor/actor_observation.h"

#include <algorithm>

#include "base/quant_control.h"
#include "entity/entity_network.h"
#include "io/stream.h"
#include "scene/scene_players.h"
#include "text/randomizer.h"

eActorObservation::eActorObservation(eActor* actor)
{
    for (int32_t i = 0; i < kPlayers; ++i)
        entries[size_t(i)].player = uint8_t(i);
    SetOwner(actor);
}

void eActorObservation::SetOwner(eActor* actor)
{
    owner = actor;
    for (eActorObservationEntry& entry : entries)
        entry.owner = actor;
}

void eActorObservation::RestartFade(eActorObservationEntry& entry, int32_t now)
{
    // A fade still running starts the new one from its current partial value. In signed quants:
    // a since ahead of now (a restored save, a clock reset) must not reach a negative fade.
    const int64_t left = int64_t(entry.since) + kFadeQuants - now;
    if (left >= 1 && left <= kFadeQuants)
        entry.since = std::max<int32_t>(0, 2 * now - kFadeQuants - entry.since);
    else
        entry.since = now;
}

void eActorObservation::EvaluateEntry(eActorObservationEntry& entry)
{
    const int32_t now = Core::CurrentQuant();
    const bool observed = entry.permanent > 0 || now < entry.until;
    if (observed == entry.observed || Entity::IsServerProcessClient())
        return;
    entry.observed = observed;
    entry.changed = true;
    RestartFade(entry, now);
}

void eActorObservation::Unmask(int32_t player, int32_t durationQuants)
{
    if (player < 0 || player >= kPlayers)
        return;
    const int32_t now = Core::CurrentQuant();
    const int32_t duration = std::max(0, durationQuants);
    eActorObservationEntry& entry = entries[size_t(player)];
    entry.until = now + duration;
    EvaluateEntry(entry);
    nextChange = std::min(nextChange, now + duration);
}

void eActorObservation::SetObserved(int32_t player, bool observed)
{
    if (player < 0 || player >= kPlayers || Entity::IsServerProcessClient())
        return;
    eActorObservationEntry& entry = entries[size_t(player)];
    entry.observed = observed;
    RestartFade(entry, Core::CurrentQuant());
    entry.changed = true;
}

bool eActorObservation::Update()
{
    const int32_t now = Core::CurrentQuant();
    // One synchronised draw per call: every active actor consumes one number per step.
    const float draw = XRnd::CurrentRandomizer().Unit();
    nextChange = now + Core::SecondsToQuants(float(int32_t(5.0f + 2.0f * draw)));
    bool changed = false;
    const int32_t players = std::min(Scene::PlayerCount(), kPlayers);
    for (int32_t p = 0; p < players; ++p)
    {
        eActorObservationEntry& entry = entries[size_t(p)];
        const bool before = entry.changed;
        entry.changed = false;
        EvaluateEntry(entry);
        changed = changed || entry.changed;
        entry.changed = entry.changed || before;
        if (entry.until > now)
            nextChange = std::min(nextChange, entry.until);
    }
    return changed;
}

bool eActorObservation::IsObservedBy(int32_t player) const
{
    if (player < 0 || player >= kPlayers)
        return false;
    return ObservedOrAllied(player);
}

bool eActorObservation::ObservedOrAllied(int32_t player) const
{
    if (entries[size_t(player)].observed)
        return true;
    const int32_t players = std::min(Scene::PlayerCount(), kPlayers);
    for (int32_t p = 0; p < players; ++p)
        if (p != player && entries[size_t(p)].observed && Scene::PlayerRelation(player, p) == 2)
            return true;
    return false;
}

float eActorObservation::Factor(int32_t player)
{
    if (player < 0 || player >= kPlayers)
        return 1.0f;
    const int32_t now = Core::CurrentQuant();
    if (cacheQuant == now && cachePlayer == player)
        return cachedFactor;
    // The latest change among the entries that count for this player decides the fade.
    const eActorObservationEntry& entry = entries[size_t(player)];
    const float elapsed = float(std::max(0, now - entry.since));
    const float f = std::min(1.0f, elapsed / float(kFadeQuants));
    cachedFactor = ObservedOrAllied(player) ? f : 1.0f - f;
    cacheQuant = now;
    cachePlayer = player;
    return cachedFactor;
}

bool eActorObservation::AnyChanged() const
{
    return std::any_of(entries.begin(), entries.end(), [](const eActorObservationEntry& e) { return e.changed; });
}

void eActorObservation::WriteChanges(IO::eStream& stream)
{
    const int32_t now = Core::CurrentQuant();
    const int32_t players = std::min(Scene::PlayerCount(), kPlayers);
    for (int32_t p = 0; p < players; ++p)
    {
        eActorObservationEntry& entry = entries[size_t(p)];
        if (!entry.changed)
            continue;
        const uint8_t index = uint8_t(p);
        const uint8_t observed = entry.observed ? 1 : 0;
        const int32_t elapsed = now - entry.since;
        stream.Write(&index, 1);
        stream.Write(&observed, 1);
        stream.Write(&elapsed, 4);
        entry.changed = false;
    }
    const uint8_t end = 255;
    stream.Write(&end, 1);
}

bool eActorObservation::ReadChanges(IO::eStream& stream)
{
    struct eRecord
    {
        uint8_t index;
        uint8_t observed;
        int32_t elapsed;
    };
    // At most one record per player and the end byte; the records apply only when all are sound.
    eRecord records[kPlayers];
    int32_t count = 0;
    for (;;)
    {
        uint8_t index = 0;
        if (stream.Remaining() < 1)
            return false;
        stream.Read(&index, 1);
        if (index == 255)
            break;
        if (index >= kPlayers || count == kPlayers || stream.Remaining() < 5)
            return false;
        eRecord& record = records[count++];
        record.index = index;
        stream.Read(&record.observed, 1);
        stream.Read(&record.elapsed, 4);
    }
    const int32_t now = Core::CurrentQuant();
    for (int32_t i = 0; i < count; ++i)
    {
        eActorObservationEntry& entry = entries[records[i].index];
        entry.observed = records[i].observed != 0;
        entry.since = now - std::max(0, records[i].elapsed);
    }
    return true;
}
