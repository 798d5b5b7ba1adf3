#include "actor/damage/damage_settings.h"

#include "actor/damage/damage_effect.h"
#include "actor/damage/linear_table.h"
#include "base/syncer.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "scene/scene_files.h"
#include "scene/scene_services.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Damage
{
    namespace SettingsDetail
    {
        constexpr const char* kSettingsSource = "eDamageSettings";
        constexpr size_t kReservedEffects = 1024;
        // A curve holds a handful of points; a hit walks it.
        constexpr size_t kMaxCurveRows = 4096;
        // A saved scene's "Damages" block: more effects than any battle makes at once is not a save.
        constexpr size_t kMaxSavedEffects = 65536;

        struct eSettings
        {
            Interaction::eLinearTable blastToHealth;
            Interaction::eLinearTable projectiveHealth;
            Interaction::eLinearTable brinellHardness;
        };
        eSettings& Settings()
        {
            static eSettings settings;
            return settings;
        }

        struct eEffectLists
        {
            std::vector<eEffect*> active;
            std::vector<eEffect*> pending;
            bool stepping = false;
        };
        eEffectLists& Lists()
        {
            static eEffectLists lists;
            return lists;
        }

        const char* const kFactorKeys[] = {"energy_per_projective", "energy_per_health", "energy_per_blastwave"};
        const char* const kFactorVariables[] = {"g_energyperprojective", "g_energyperhealth", "g_energyperblastwave"};
        const float kFactorDefaults[] = {1.0f, 0.1f, 5.0f};

        float* FactorVariable(size_t index)
        {
            Core::ConsoleVariable* variable = Core::ConsoleVariable::Find(kFactorVariables[index]);
            if (!variable || variable->Type().kind != Core::eConsoleKind::Float)
                return nullptr;
            return static_cast<float*>(variable->Value());
        }

        void ReadCurve(eSDLReader& reader, Interaction::eLinearTable& curve)
        {
            curve.clear();
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                if (curve.size() >= kMaxCurveRows)
                    reader.ReportError(kSettingsSource, 0, "Too many points");
                reader.ReadBlockStart();
                const float x = reader.ReadNumber();
                const float y = reader.ReadNumber();
                // A NaN x would end the battle at its first lookup.
                if (!std::isfinite(x) || !std::isfinite(y))
                    reader.ReportError(kSettingsSource, 0, "bad number");
                curve.emplace_back(x, y);
                reader.ReadBlockEnd();
            }
        }
    }
    using namespace SettingsDetail;

    namespace SettingsDetail
    {
        struct eSettingsRead
        {
            eSettings curves;
            float factors[3] = {0.0f, 0.0f, 0.0f};
            bool given[3] = {false, false, false};
        };

        void Apply(eSettingsRead& read)
        {
            Settings() = std::move(read.curves);
            for (size_t i = 0; i < 3; ++i)
                if (read.given[i])
                    if (float* value = FactorVariable(i))
                        *value = read.factors[i];
        }

        eSettingsRead Parse(eSDLReader& reader);
    }

    void LoadSettings()
    {
        if (Lists().active.capacity() < kReservedEffects)
            Lists().active.reserve(kReservedEffects);
        // A mod's file reads in exception mode: a bad one is reported and leaves the settings as
        // they were, since ReadSettings works on copies until the file has read.
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenSigned("/set/damage.set", "damage");
            SettingsDetail::eSettingsRead read = SettingsDetail::Parse(reader);
            reader.Close();
            SettingsDetail::Apply(read);
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(std::string("The damage settings are not read: ") + error.what());
        }
    }

    void ReadSettings(eSDLReader& reader)
    {
        SettingsDetail::eSettingsRead read = SettingsDetail::Parse(reader);
        SettingsDetail::Apply(read);
    }

    SettingsDetail::eSettingsRead SettingsDetail::Parse(eSDLReader& reader)
    {
        eSettingsRead read;
        read.curves = Settings();
        eSettings& curves = read.curves;
        float* factors = read.factors;
        bool* given = read.given;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string key = reader.ReadIdentifier(true);
            Interaction::eLinearTable* curve = key == "blast_to_health_scale"     ? &curves.blastToHealth
                                               : key == "projective_health_scale" ? &curves.projectiveHealth
                                               : key == "brinell_hardness_multiplier" ? &curves.brinellHardness
                                                                                      : nullptr;
            size_t factor = 3;
            for (size_t i = 0; i < 3; ++i)
                if (key == kFactorKeys[i])
                    factor = i;
            if (curve)
                ReadCurve(reader, *curve);
            else if (factor < 3)
            {
                factors[factor] = reader.ReadNumber();
                // Amounts are divided by these factors: zero, negative or NaN would turn every
                // conversion into infinities or sign flips.
                if (!std::isfinite(factors[factor]) || !(factors[factor] > 0.0f))
                    reader.ReportError(kSettingsSource, 0, "bad number");
                given[factor] = true;
            }
            else
            {
                reader.SkipBlock(false);
                continue;
            }
            reader.ReadBlockEnd();
        }
        return read;
    }

    void ResetSettings()
    {
        Settings() = {};
        for (size_t i = 0; i < 3; ++i)
            if (float* value = FactorVariable(i))
                *value = kFactorDefaults[i];
    }

    float BlastToHealthScale(float x) { return Interaction::LinearTableValue(Settings().blastToHealth, x); }
    float ProjectiveHealthScale(float x) { return Interaction::LinearTableValue(Settings().projectiveHealth, x); }
    float BrinellHardnessMultiplier(float x) { return Interaction::LinearTableValue(Settings().brinellHardness, x); }

    void AddEffect(eEffect* effect)
    {
        if (!effect)
            return;
        eEffectLists& lists = Lists();
        (lists.stepping ? lists.pending : lists.active).push_back(effect);
    }

    void DamageQuant()
    {
        eEffectLists& lists = Lists();
        lists.stepping = true;
        size_t kept = 0;
        for (size_t i = 0; i < lists.active.size(); ++i)
        {
            eEffect* effect = lists.active[i];
            if (effect->Step())
                lists.active[kept++] = effect;
            else
                effect->Release();
        }
        lists.active.resize(kept);
        lists.active.insert(lists.active.end(), lists.pending.begin(), lists.pending.end());
        lists.stepping = false;
        lists.pending.clear();
    }

    void ClearEffects()
    {
        eEffectLists& lists = Lists();
        for (eEffect* effect : lists.active)
            effect->Release();
        lists.active.clear();
        for (eEffect* effect : lists.pending)
            effect->Release();
        lists.pending.clear();
    }

    void WriteEffects(eSDLWriter& writer)
    {
        for (eEffect* effect : Lists().active)
        {
            const eEffectDesc* desc = effect->Desc();
            if (!desc)
                continue;
            writer.BeginBlock();
            WriteEffectDesc(*desc, writer);
            writer.EndBlock().NewLine();
            writer.BeginBlock().WriteWord("data");
            effect->Write(writer, nullptr);
            writer.EndBlock().NewLine();
        }
    }

    void ReadEffects(eSDLReader& reader)
    {
        std::vector<eEffect*> read;
        // The kind names and "data" are plain words whatever list the caller reads with.
        reader.PushKeywords(nullptr);
        try
        {
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                if (read.size() >= kMaxSavedEffects)
                    reader.ReportError(kSettingsSource, 0, "Too many effects");
                reader.ReadBlockStart();
                std::unique_ptr<eEffectDesc> desc = CreateEffectDesc(reader);
                eEffect* effect = desc->CreateEffect();
                if (!effect)
                    reader.ReportError(kSettingsSource, 0, "Unsupported damage effect");
                read.push_back(effect);
                reader.ReadBlockEnd();
                reader.ReadBlockStart();
                if (reader.ReadIdentifier(true) != "data")
                    reader.ReportError(kSettingsSource, 0, "unexpected token");
                effect->Read(reader);
                reader.ReadBlockEnd();
            }
        }
        catch (...)
        {
            reader.PopKeywords();
            for (eEffect* effect : read)
                effect->Release();
            throw;
        }
        reader.PopKeywords();
        for (eEffect* effect : read)
            AddEffect(effect);
    }

    eEffect* FindNearestEffect(const float point[3], int32_t kind)
    {
        eEffect* nearest = nullptr;
        float best = 20.0f * 20.0f;
        for (eEffect* effect : Lists().active)
        {
            const eEffectDesc* desc = effect->Desc();
            if (!desc || desc->Kind() != kind)
                continue;
            float d2 = 0.0f;
            for (int i = 0; i < 3; ++i)
                d2 += (effect->position[i] - point[i]) * (effect->position[i] - point[i]);
            if (d2 < best)
            {
                best = d2;
                nearest = effect;
            }
        }
        return nearest;
    }

    void PaintEffects(void* context)
    {
        for (eEffect* effect : Lists().active)
            effect->Paint(context);
    }

    void SyncEffects(eSyncer& syncer)
    {
        const eEffectLists& lists = Lists();
        int32_t count = int32_t(lists.active.size());
        syncer.SyncInt("damage_effects", &count, __FILE__, __LINE__);
        for (const eEffect* effect : lists.active)
        {
            int32_t kind = effect->Desc() ? effect->Desc()->TableKind() : -1;
            syncer.SyncUInt("damage_serial", &effect->serial, __FILE__, __LINE__);
            syncer.SyncInt("damage_kind", &kind, __FILE__, __LINE__);
            syncer.SyncVector("damage_position", effect->position, __FILE__, __LINE__);
        }
    }

    size_t ActiveEffectCount() { return Lists().active.size(); }
    eEffect* ActiveEffect(size_t index) { return index < Lists().active.size() ? Lists().active[index] : nullptr; }

    void InstallDamageServices()
    {
        Scene::SetServiceHook(Scene::eService::DamageQuant, [](const char*) { DamageQuant(); });
        Scene::SetServiceHook(Scene::eService::ReleaseDamageEffects, [](const char*) { ClearEffects(); });
        Scene::Queries().checkDamages = [](eSyncer& syncer) { SyncEffects(syncer); };
        Scene::SetSceneBlockOwner(Scene::kwDamages, {[](eSDLReader& reader, int) { ReadEffects(reader); },
                                                     [](eSDLWriter& writer, int) { WriteEffects(writer); }});
    }
}
