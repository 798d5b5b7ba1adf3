#include "actor/damage/armor.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "actor/actor.h"
#include "actor/damage/component.h"
#include "actor/damage/damage_settings.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_keyword_blocks.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_material.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity/volume.h"
#include "entity/volume_generic.h"
#include "geometry/trace_volume.h"
#include "io/stream.h"
#include "io/resource_name.h"
#include "scene/difficulty.h"
#include "scene/scene_files.h"
#include "scene/scene_players.h"
#include "text/format.h"

namespace ArmorDetail
{
    constexpr const char* kSource = "eGameEntityArmor";
    constexpr float kDegreesPerRadian = 57.29578f;
    constexpr uint32_t kImpregnabilityMask = 0x3u << 15;

    Core::eConsoleFloat g_bulletOvermatchMin("g_bulletOvermatchMin", 0.2f);
    Core::eConsoleFloat g_bulletOvermatchMax("g_bulletOvermatchMax", 1.0f);
    Core::eConsoleFloat g_bulletSlopeMax("g_bulletSlopeMax", 10.0f);
    Core::eConsoleBool ui_showArmorBar("ui_showArmorBar", false);

    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k526(keywords, "Setting", 526);
    eSDLKeyword k527(keywords, "Wounds", 527);
    eSDLKeyword k528(keywords, "Disable_damage_acc", 528);
    eSDLKeyword k529(keywords, "Whole_wound", 529);
    eSDLKeyword k530(keywords, "Ray_cast_thickness", 530);
    eSDLKeyword k531(keywords, "Thickness", 531);
    eSDLKeyword k532(keywords, "Volumes", 532);
    eSDLKeyword k533(keywords, "Threshold", 533);
    eSDLKeyword k534(keywords, "Durability", 534);
    eSDLKeyword k535(keywords, "Blast", 535);
    eSDLKeyword k536(keywords, "Pierce", 536);
    eSDLKeyword k537(keywords, "Value", 537);
    eSDLKeyword k538(keywords, "Koef", 538);
    eSDLKeyword k539(keywords, "Calibre", 539);

    [[noreturn]] void Unexpected(eSDLReader& reader) { reader.ReportError(kSource, 0, "unexpected token"); }

    float Number(eSDLReader& reader) { return ReadFiniteNumber(reader, kSource); }

    std::string ReadName(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_STRING) ? reader.ReadString() : reader.ReadIdentifier();
    }

    template <class Apply>
    void ReadKeys(eSDLReader& reader, Apply apply)
    {
        ReadKeywordBlocks(reader, kSource, apply);
    }

    // {Pierce {Value v} {Koef k} [{Calibre c}]} and {Blast {Value v} {Koef k}}; calibre is null
    // where the block takes none.
    void ReadPair(eSDLReader& reader, float& value, float& koef, float* calibre)
    {
        ReadKeys(reader, [&](int32_t id) {
            switch (id)
            {
            case 537: value = Number(reader); return true;
            case 538: koef = Number(reader); return true;
            case 539:
                if (!calibre)
                    return false;
                *calibre = Number(reader);
                return true;
            default: return false;
            }
        });
    }

    void ReadThresholds(eSDLReader& reader, eGameEntityArmor::eSetting& setting, bool durability)
    {
        ReadKeys(reader, [&](int32_t id) {
            if (id == 536)
                durability ? ReadPair(reader, setting.durabilityPierceValue, setting.durabilityPierceKoef, nullptr)
                           : ReadPair(reader, setting.pierceValue, setting.pierceKoef, &setting.pierceCalibre);
            else if (id == 535)
                durability ? ReadPair(reader, setting.durabilityBlastValue, setting.durabilityBlastKoef, nullptr)
                           : ReadPair(reader, setting.blastValue, setting.blastKoef, nullptr);
            else
                return false;
            return true;
        });
    }

    void SetFlag(eSDLReader& reader, eGameEntityArmor::eSetting& setting, uint8_t flag)
    {
        setting.flags = reader.ReadBool() ? uint8_t(setting.flags | flag) : uint8_t(setting.flags & ~flag);
    }

    void ReadThickness(eSDLReader& reader, eGameEntityArmor::eSetting& setting)
    {
        float values[4];
        size_t count = 0;
        while (reader.Peek(TOKEN_NUMBER))
        {
            if (count == 4)
                Unexpected(reader);
            values[count++] = Number(reader);
        }
        if (count == 1)
            std::fill(std::begin(setting.thickness), std::end(setting.thickness), values[0]);
        else if (count == 2)
        {
            setting.thickness[0] = values[0];
            setting.thickness[1] = setting.thickness[2] = setting.thickness[3] = values[1];
        }
        else if (count == 4)
            std::copy(values, values + 4, setting.thickness);
        else
            Unexpected(reader);
    }

    void ReadSetting(eSDLReader& reader, eGameEntityArmor& armor)
    {
        const eTag name(ReadName(reader));
        eGameEntityArmor::eSetting* setting = nullptr;
        for (eGameEntityArmor::eSetting& existing : armor.settings)
            if (existing.name == name)
                setting = &existing;
        if (!setting)
        {
            if (armor.settings.size() >= eGameEntityArmor::kMaxSettings)
                reader.ReportError(kSource, 0, "too many armour settings");
            setting = &armor.settings.emplace_back();
            setting->name = name;
        }
        ReadKeys(reader, [&](int32_t id) {
            switch (id)
            {
            case 528: SetFlag(reader, *setting, eGameEntityArmor::eSetting::DISABLE_DAMAGE_ACC); return true;
            case 529: SetFlag(reader, *setting, eGameEntityArmor::eSetting::WHOLE_WOUND); return true;
            case 530: SetFlag(reader, *setting, eGameEntityArmor::eSetting::RAY_CAST_THICKNESS); return true;
            case 531: ReadThickness(reader, *setting); return true;
            case 532:
                while (reader.Peek(TOKEN_STRING) || reader.Peek(TOKEN_IDENTIFIER))
                {
                    if (setting->volumes.size() >= eGameEntityArmor::kMaxPatterns)
                        reader.ReportError(kSource, 0, "too many volume patterns");
                    setting->volumes.push_back(ReadName(reader));
                }
                return true;
            case 533: ReadThresholds(reader, *setting, false); return true;
            case 534: ReadThresholds(reader, *setting, true); return true;
            default: return false;
            }
        });
    }

    // The kept "Armor" block as text the armour reader takes.
    std::string KeptText(const Scene::eKeptTokens& kept)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            kept.Write(writer);
            writer.Close();
        }
        return out.Content();
    }

    bool IsWoundsBlock(const Scene::eKeptTokens& kept, size_t at)
    {
        if (kept.tokens[at].kind != TOKEN_BLOCK_START || at + 1 >= kept.tokens.size())
            return false;
        const std::string& word = kept.tokens[at + 1].text;
        return word.size() == 6 && std::equal(word.begin(), word.end(), "wounds",
                                               [](char a, char b) { return std::tolower((unsigned char)a) == b; });
    }

    // The kept block without its top-level wound blocks: the record writes the wounds it has now.
    Scene::eKeptTokens WithoutWounds(const Scene::eKeptTokens& kept)
    {
        Scene::eKeptTokens out;
        int depth = 0;
        for (size_t i = 0; i < kept.tokens.size(); ++i)
        {
            if (depth == 0 && IsWoundsBlock(kept, i))
            {
                int inner = 0;
                for (; i < kept.tokens.size(); ++i)
                {
                    if (kept.tokens[i].kind == TOKEN_BLOCK_START)
                        ++inner;
                    else if (kept.tokens[i].kind == TOKEN_BLOCK_END && --inner == 0)
                        break;
                }
                continue;
            }
            if (kept.tokens[i].kind == TOKEN_BLOCK_START)
                ++depth;
            else if (kept.tokens[i].kind == TOKEN_BLOCK_END)
                --depth;
            out.tokens.push_back(kept.tokens[i]);
        }
        return out;
    }

    void WriteArmorBlock(const eGameEntity& entity, const Scene::eKeptTokens& kept, eSDLWriter& writer)
    {
        WithoutWounds(kept).Write(writer);
        if (entity.armor)
            entity.armor->Write(writer);
    }

    // The record from an entity's kept block. The block may come from a mod or a save: a block that
    // does not read leaves the entity with an empty record of its own and a warning.
    std::shared_ptr<eGameEntityArmor> MakeArmor(eGameEntity& entity, const Scene::eKeptTokens* kept)
    {
        auto armor = std::make_shared<eGameEntityArmor>();
        if (kept)
        {
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(KeptText(*kept));
                armor->Read(reader);
                reader.Close();
            }
            catch (const eSDLError& error)
            {
                WarningString(eReportPlace{kSource, 0},
                              eFormat("armour of %s not read: %s").Arg(DescribeEntity(&entity)).Arg(error.what()).Text());
                armor = std::make_shared<eGameEntityArmor>();
            }
        }
        armor->OnAttach(entity);
        return armor;
    }

    // Bounded lookup over (angle, a, b) rows: one row everywhere, the first row below its angle,
    // interpolated between rows, nothing beyond the last.
    std::optional<std::pair<float, float>> CalibreLookup(const eStuffWeaponBullet::eRows3& rows, float q)
    {
        if (rows.empty())
            return std::nullopt;
        if (rows.size() == 1 || q <= rows.front()[0])
            return std::make_pair(rows.front()[1], rows.front()[2]);
        for (size_t i = 1; i < rows.size(); ++i)
            if (q <= rows[i][0])
            {
                const auto& a = rows[i - 1];
                const auto& b = rows[i];
                const float span = b[0] - a[0];
                const float t = span > 0.0f ? (q - a[0]) / span : 1.0f;
                return std::make_pair(a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t);
            }
        return std::nullopt;
    }

    void RemoveComponentWounds(eActor& owner, const Actor::eComponent& component)
    {
        eGameEntityArmor* armor = OwnArmor(owner);
        if (!armor)
            return;
        const eTag name = component.Name();
        armor->wounds.RemoveWhere([&](const Damage::eWoundRecord& record) {
            const Entity::eVolumeGeneric* definition = Damage::VolumeDefinition(record.volume);
            return definition && definition->component == name;
        });
    }
}

namespace Damage
{
    void InstallArmorServices()
    {
        eGameEntity::writeArmor = &ArmorDetail::WriteArmorBlock;
        Actor::SetWoundRemoval(&ArmorDetail::RemoveComponentWounds);
    }
}


// ---- the record

eGameEntityArmor& eGameEntityArmor::Shared()
{
    static eGameEntityArmor shared;
    return shared;
}

void eGameEntityArmor::Read(eSDLReader& reader)
{
    reader.PushKeywords(ArmorDetail::keywords);
    ArmorDetail::ReadKeys(reader, [&](int32_t id) {
        switch (id)
        {
        case 526: ArmorDetail::ReadSetting(reader, *this); return true;
        case 527: wounds.Read(reader); return true;
        default: return false;
        }
    });
    reader.PopKeywords();
}

void eGameEntityArmor::Write(eSDLWriter& writer) const
{
    if (wounds.IsEmpty())
        return;
    writer.BeginBlock().WriteWord("wounds").NewLine();
    wounds.Write(writer);
    writer.EndBlock().NewLine();
}

void eGameEntityArmor::Copy(const eGameEntityArmor& other)
{
    multiplier = other.multiplier;
    settings = other.settings;
}

const eGameEntityArmor::eSetting& eGameEntityArmor::FindSetting(const eTag& volumeName) const
{
    static const eSetting empty;
    const std::string name = volumeName.ToString();
    for (const eSetting& setting : settings)
    {
        if (setting.volumes.empty())
            return setting;
        for (const std::string& pattern : setting.volumes)
            if (MatchWildcard(name, pattern))
                return setting;
    }
    return empty;
}

void eGameEntityArmor::Paint() const
{
    if (ArmorDetail::ui_showArmorBar)
        wounds.Paint();
}

eGameEntityArmor* OwnArmor(eGameEntity& entity)
{
    if (!entity.armor)
        if (const eGameEntity::eKeptBlock* kept = entity.FindKeptBlock(168))
            entity.armor = ArmorDetail::MakeArmor(entity, kept->tokens.get());
    return entity.armor.get();
}

eGameEntityArmor& GetArmor(eGameEntity& entity)
{
    eGameEntityArmor* own = OwnArmor(entity);
    return own ? *own : eGameEntityArmor::Shared();
}

void SetArmorMultiplier(eGameEntity& entity, float multiplier)
{
    if (!OwnArmor(entity))
        entity.armor = ArmorDetail::MakeArmor(entity, nullptr);
    entity.armor->multiplier = multiplier;
}

// ---- the projectile

void eArmorProjectile::Fill(const eStuffWeaponBullet::eStuffWeaponBulletParams& params, float cosine)
{
    const float c = std::clamp(std::isfinite(cosine) ? cosine : 1.0f, 0.01f, 1.0f);
    const float theta = std::acos(c);
    angle = theta * ArmorDetail::kDegreesPerRadian;
    if (const auto ab = ArmorDetail::CalibreLookup(params.overmatchCalibre, theta))
    {
        overmatchA = ab->first;
        overmatchB = ab->second;
    }
    else
    {
        overmatchA = overmatchB = 0.0f;
        if (const auto fixed = BoundedLookup(params.overmatchFixed, theta))
            overmatchFixed = *fixed;
        else if (const auto slope = BoundedLookup(params.overmatchSlope, theta))
            overmatchSlope = *slope;
        else if (const auto damping = BoundedLookup(params.overmatchDamping, theta))
            overmatchDamping = *damping;
        else
        {
            overmatchFixed = overmatchSlope = 0.0f;
            overmatchDamping = 1.0f;
        }
    }
    slopeFactor = std::min(1.0f / c, float(ArmorDetail::g_bulletSlopeMax));
    threshold = params.projectileDamageThreshold;
}

// ---- the evaluation

bool DamageCounts(const eGameEntity* shooter, const eGameEntity& target)
{
    if ((target.state & ArmorDetail::kImpregnabilityMask) != 0)
        return false;
    if (!shooter || !(target.classBits & eEntity::CLASS_ACTOR))
        return true;
    const int a = shooter->Player();
    const int b = target.Player();
    if (a >= Scene::kMaxPlayers || b >= Scene::kMaxPlayers)
        return true;
    return a != b && Scene::PlayerRelation(a, b) != 2;
}

eArmorEvaluation::eArmorEvaluation(eGameEntity* target, const eGameEntity* shooter, const eArmorHit& hit,
                                   eArmorProjectile& projectile)
    : target(target), hit(hit), projectile(projectile)
{
    armor = target ? &GetArmor(*target) : &eGameEntityArmor::Shared();
    if (const auto* actor = dynamic_cast<const eActor*>(target); actor && !actor->IsHuman())
        Scene::ApplyDifficulty(Scene::DF_ARMOR, *actor, factor);
    const Entity::eVolumeGeneric* definition = Damage::VolumeDefinition(hit.volume);
    const eTag name = hit.volume ? hit.volume->Name() : definition ? definition->Name() : eTag();
    setting = &armor->FindSetting(name);
    counts = target ? DamageCounts(shooter, *target) : true;
}

float eArmorEvaluation::Thickness(bool useBox) const
{
    const Entity::eVolumeGeneric* definition = Damage::VolumeDefinition(hit.volume);
    const int32_t face = hit.face == -1 ? 0 : hit.face;
    float t = definition ? definition->Thickness(face) : 0.0f;
    if (setting->flags & eGameEntityArmor::eSetting::RAY_CAST_THICKNESS)
    {
        if (useBox)
        {
            if (hit.volume && hit.volume->HasBox())
            {
                const GenericVec3 h = hit.volume->Box()->HalfExtents();
                t = 2.0f * std::min({h.x, h.y, h.z});
            }
        }
        else
        {
            const TraceVolume::eObject* shape = definition ? definition->Shape() : nullptr;
            if (!shape && hit.volume && hit.volume->HasBox())
                shape = hit.volume->Box();
            bool traced = false;
            if (shape && hit.volume)
            {
                hit.volume->UpdatePosition();
                VolumeTransform transform;
                transform.forward = hit.volume->World();
                transform.UpdateInverse();
                GenericVec3 direction = hit.direction;
                const float length = Length(direction);
                if (length > 0.0f)
                {
                    direction = direction / length;
                    TraceVolume::TraceHit trace;
                    if (shape->Trace(transform, hit.point - direction, direction, trace) != 0)
                    {
                        t = trace.exit;
                        traced = true;
                    }
                }
            }
            if (!traced)
                WarningString(eReportPlace{ArmorDetail::kSource, 0},
                              "unknown volume thickness (" + (hit.volume ? hit.volume->name : std::string()) + ")");
        }
        t = t * 0.05f * 1000.0f * Damage::VolumeMaterial(definition).steelEquivalent;
    }
    else if (face >= 0 && face <= 5)
    {
        static constexpr int kSettingSide[6] = {0, 3, 1, 1, 2, 3};
        const float own = setting->thickness[kSettingSide[face]];
        if (own != 0.0f)
            t = own;
    }
    return armor->multiplier * t * factor;
}

float eArmorEvaluation::Resistance(float t) const
{
    if (projectile.amount.unit == Scene::DAMAGE_BLAST_WAVE)
        return t;
    const eArmorProjectile& p = projectile;
    const float d = p.calibre;
    const float alpha = p.angle;
    // A projectile without calibre has no overmatch, flaw or hardness terms that depend on it.
    const bool calibred = d > 0.0f;
    const float ratio = calibred ? t / d : 0.0f;
    float e;
    if (p.overmatchA != 0.0f || p.overmatchB != 0.0f)
        e = calibred ? std::max(1.0f, p.overmatchA * std::pow(ratio, p.overmatchB)) : 1.0f;
    else if (p.overmatchFixed != 0.0f)
        e = std::max(1.0f, p.overmatchFixed);
    else if (p.overmatchSlope != 0.0f)
        e = std::max(1.0f, p.overmatchSlope * p.slopeFactor);
    else
        e = 1.0f + (p.slopeFactor - 1.0f) * std::clamp(ratio * p.overmatchDamping, float(ArmorDetail::g_bulletOvermatchMin),
                                                       float(ArmorDetail::g_bulletOvermatchMax));
    const Entity::eVolumeGeneric* definition = Damage::VolumeDefinition(hit.volume);
    float q = 1.0f, s = 1.0f, h = 1.0f;
    if (definition && calibred)
    {
        switch (definition->quality)
        {
        case 1: q = std::min(1.0f, 0.871f - 4e-4f * alpha + 0.111f * ratio); break;
        case 2: q = std::min(1.0f, 0.744f - 8e-4f * alpha + 0.222f * ratio); break;
        case 3: q = std::min(1.0f, 0.741f - 0.0023f * alpha + 0.235f * ratio); break;
        default: break;
        }
        if (definition->castSteel >= 0.0f)
            s = std::min(1.0f, 0.001238f * t + definition->castSteel - 2.628e-4f * d + 0.02706f * ratio);
        if (definition->highHardness)
        {
            const float b = Damage::BrinellHardnessMultiplier(t);
            h = b > 0.0f ? std::min(1.0f, 9.7707f * std::pow(d, 0.06111f) * std::pow(ratio, 0.2821f) * std::pow(b, -0.4363f))
                         : 1.0f;
        }
    }
    return e * t * q * s * h;
}

float eArmorEvaluation::Threshold() const
{
    float koef = 0.0f, value = 0.0f;
    if (projectile.amount.unit == Scene::DAMAGE_PROJECTILE)
    {
        koef = setting->pierceKoef;
        value = setting->pierceValue;
    }
    else if (projectile.amount.unit == Scene::DAMAGE_BLAST_WAVE)
    {
        koef = setting->blastKoef;
        value = setting->blastValue;
    }
    else
        KV_FATAL("unknown damage type");
    const float r = Resistance(Thickness(true));
    if (value != 0.0f)
        return value;
    if (koef != 0.0f)
        return r * std::max(koef, 1e-5f);
    if (projectile.threshold == 0.0f)
        return r / 1.5f;
    return r / std::max(projectile.threshold, 1e-5f);
}

void eArmorEvaluation::Evaluate()
{
    if (projectile.amount.unit == Scene::DAMAGE_BLAST_WAVE)
        EvaluateBlast();
    else
        EvaluatePierce();
}

void eArmorEvaluation::EvaluateBlast()
{
    const float a = Scene::ConvertDamage(projectile.amount, Scene::DAMAGE_ENERGY);
    if (!counts)
        return;
    const float t = Threshold();
    if (a >= t && !(setting->flags & eGameEntityArmor::eSetting::DISABLE_DAMAGE_ACC))
        projectile.flags |= eArmorProjectile::DAMAGES;
    projectile.amount.Set(Scene::DAMAGE_ENERGY, std::min(a, t));
}

void eArmorEvaluation::EvaluatePierce()
{
    const float r = Resistance(Thickness(false));
    const float b = Scene::ConvertDamage(projectile.amount, Scene::DAMAGE_ENERGY);
    if (!counts)
        return;
    if (b >= r)
        projectile.flags |= eArmorProjectile::PASSES;
    const float v = std::min(b, r);
    if (setting->pierceCalibre == 0.0f || setting->pierceCalibre <= projectile.calibre)
    {
        const float t = Threshold();
        if (b >= t && !(setting->flags & eGameEntityArmor::eSetting::DISABLE_DAMAGE_ACC))
        {
            projectile.flags |= eArmorProjectile::DAMAGES;
            projectile.woundRatio = r > 0.0f ? v / r : 1.0f;
        }
    }
    projectile.amount.Set(Scene::DAMAGE_ENERGY, v);
}

void eArmorEvaluation::ApplyWound()
{
    if (!(projectile.flags & eArmorProjectile::DAMAGES) || !(projectile.woundRatio > 0.0f) || !target)
        return;
    eGameEntityArmor* own = OwnArmor(*target);
    if (!own)
        return;
    Damage::eWoundHit wound{hit.point, hit.direction, hit.volume};
    own->wounds.AddWound(wound, projectile.woundRatio, projectile.calibre,
                         (setting->flags & eGameEntityArmor::eSetting::WHOLE_WOUND) != 0);
}

void ArmorBreakEvent(Interaction::eInfo& info, const Scene::DamageAmount& absorbed)
{
    if (Entity::IsServerProcessClient())
        return;
    info.SetDataFloat(Scene::ConvertDamage(absorbed, Scene::DAMAGE_ENERGY));
    info.SetName(eTag(absorbed.unit == Scene::DAMAGE_BLAST_WAVE ? "blast" : "pierce"));
    bool broken = false;
    if (info.component)
        broken = info.component->state != Actor::COMPONENT_WORK;
    const eTag event(broken ? "break_armor_again" : "break_armor");
    const Entity::eCommand command = Interaction::eInteractionProcessCommand::Encode(event, info);
    if (Entity::IsServerProcessMaster())
        Entity::SendCommand(command);
    const uint16_t column = uint16_t(command.payload[0] | (command.payload[1] << 8));
    if (column != 0xFFFF)
        info.RaiseId(column);
}
