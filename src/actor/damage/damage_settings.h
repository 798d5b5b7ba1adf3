#pragma once
// The damage settings and the damage step. "/set/damage.set" gives the three energy factors that
// make projective, health and blast amounts comparable (console variables "g_energyperprojective",
// "g_energyperhealth", "g_energyperblastwave") and three curves; it is read again at every scene
// creation, and before the item definitions so that their damage values convert with the file's
// factors. The damage step (DamageQuant, synchronised section "damages") steps every active effect
// once per scene update in insertion order and drops the finished ones; effects added while it runs
// wait in a pending list and get their first step in the next update. The active effects are saved
// in the scene file's "Damages" block and enter the scene checksum.
//
// Everything runs on the "quant" thread (settings at scene creation), without locks.

#include <cstddef>
#include <cstdint>

class eSDLReader;
class eSDLWriter;
class eSyncer;

namespace Damage
{
    class eEffect;

    // Reads "/set/damage.set" (signature "damage"). A file that does not read is reported and
    // changes nothing; a factor must be a finite number above 0.
    void LoadSettings();
    // The settings blocks of an open reader; errors are the reader's (its mode decides).
    void ReadSettings(eSDLReader& reader);

    float BlastToHealthScale(float x);
    float ProjectiveHealthScale(float x);
    float BrinellHardnessMultiplier(float x);
    // Back to the console defaults and empty curves (tests, a reload of the game data).
    void ResetSettings();

    // Takes the effect's only reference.
    void AddEffect(eEffect* effect);
    void DamageQuant();
    void ClearEffects();
    // The "Damages" block's content.
    void WriteEffects(eSDLWriter& writer);
    // Reads the effects of a "Damages" block; they join the active list only when the whole block
    // read (restored effects are not started again).
    void ReadEffects(eSDLReader& reader);
    // The nearest active effect of the kind within one metre (20 units) of the point.
    eEffect* FindNearestEffect(const float point[3], int32_t kind);
    void PaintEffects(void* context);
    // The active list's entries (serial, kind, position), in order.
    void SyncEffects(eSyncer& syncer);
    size_t ActiveEffectCount();
    eEffect* ActiveEffect(size_t index);

    // Installs the scene's slots (settings at creation, step, release, the "Damages" block owner).
    void InstallDamageServices();
}
