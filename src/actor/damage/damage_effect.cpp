#include "actor/damage/damage_effect.h"

#include "actor/damage/component.h"
#include "actor/damage/damage_settings.h"
#include "base/quant_control.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"

#include <cmath>
#include <strings.h>

namespace Damage
{
    namespace EffectDetail
    {
        constexpr const char* kEffectSource = "eDamageEffect";
        const char* const kKindNames[] = {"projective", "health", "blastwave", "fire", "flash", "cumulative"};
        // A description's body holds a few key blocks; more than this is not a description.
        constexpr size_t kMaxBodyBlocks = 256;

        eSDLKeyword* kEffectKeywords = nullptr;
        eSDLKeyword kwAttack(kEffectKeywords, "Attack", eEffect::kAttack);
        eSDLKeyword kwPosition(kEffectKeywords, "Position", eEffect::kPosition);

        Core::eQuantResetValue& SerialCounter()
        {
            static Core::eQuantResetValue counter("damage effects", 0);
            return counter;
        }

        using eKeptBlocks = std::vector<Scene::eKeptTokens>;

        void ReadKeptBlock(eSDLReader& reader, eKeptBlocks& blocks)
        {
            if (blocks.size() >= kMaxBodyBlocks)
                reader.ReportError(kEffectSource, 0, "Too many blocks");
            reader.ReadBlockStart();
            blocks.emplace_back().ReadRest(reader);
        }

        void WriteKeptBlocks(const eKeptBlocks& blocks, eSDLWriter& writer)
        {
            for (const Scene::eKeptTokens& block : blocks)
            {
                writer.BeginBlock();
                block.Write(writer);
                writer.EndBlock();
            }
        }

        // A kind whose behaviour has not landed: its body as read.
        class eKeptDesc : public eEffectDesc
        {
        public:
            explicit eKeptDesc(int32_t tableKind) : tableKind(tableKind) {}
            int32_t Kind() const override { return tableKind == kCumulative ? kKindNone : tableKind; }
            int32_t TableKind() const override { return tableKind; }
            void Apply(const float position[3], const float direction[3], const Scene::eAttackRef& attack) const override
            {
                // The jet fires a bullet of its own, which lands with the bullets.
                if (tableKind != kCumulative)
                    eEffectDesc::Apply(position, direction, attack);
            }
            eEffect* CreateEffect() const override;
            std::unique_ptr<eEffectDesc> Clone() const override { return std::make_unique<eKeptDesc>(*this); }
            void ReadBody(eSDLReader& reader) override
            {
                while (reader.Peek(TOKEN_BLOCK_START))
                    ReadKeptBlock(reader, body);
            }
            void WriteBody(eSDLWriter& writer) const override { WriteKeptBlocks(body, writer); }

            int32_t tableKind;
            eKeptBlocks body;
        };

        class eKeptEffect : public eEffect
        {
        public:
            explicit eKeptEffect(const eKeptDesc& desc) : desc(desc) {}
            const eEffectDesc* Desc() const override { return &desc; }
            void Write(eSDLWriter& writer, const eResource* prototype) override
            {
                eEffect::Write(writer, prototype);
                WriteKeptBlocks(data, writer);
            }
            void ReadBlock(int32_t phase, eSDLReader& reader) override
            {
                if (phase == 0)
                {
                    reader.PushKeywords(kEffectKeywords);
                    const bool own = reader.Peek(TOKEN_KEYWORD);
                    reader.PopKeywords();
                    if (!own)
                    {
                        // The block's "{" was read by the caller; keep the rest with its own "}"
                        // and leave one for the caller to read.
                        if (data.size() >= kMaxBodyBlocks)
                            reader.ReportError(kEffectSource, 0, "Too many blocks");
                        data.emplace_back().ReadRest(reader);
                        reader.Unget();
                        return;
                    }
                }
                eEffect::ReadBlock(phase, reader);
            }

            eKeptDesc desc;
            eKeptBlocks data;
        };

        // The jet has no running effect of its own.
        eEffect* eKeptDesc::CreateEffect() const { return tableKind == kCumulative ? nullptr : eReferenced::New<eKeptEffect>(*this); }
    }
    using namespace EffectDetail;

    std::string eEffectDesc::ToString() const
    {
        const char* name = EffectKindName(TableKind());
        return std::string(name ? name : "") + " [" + Describe() + "]";
    }

    void eEffectDesc::Apply(const float position[3], const float direction[3], const Scene::eAttackRef& attack) const
    {
        eEffect* effect = CreateEffect();
        if (!effect)
            return;
        effect->attack = attack;
        for (int i = 0; i < 3; ++i)
            effect->position[i] = position[i];
        effect->Start();
        AddEffect(effect);
    }

    eEffect::eEffect()
    {
        Core::eQuantResetValue& counter = SerialCounter();
        counter.value = int32_t(uint32_t(counter.value) + 1u);
        serial = uint32_t(counter.value);
    }

    void eEffect::Write(eSDLWriter& writer, const eResource* prototype)
    {
        writer.PushKeywords(kEffectKeywords);
        if (attack.weapon)
        {
            writer.WriteKeywordBlock(kAttack);
            attack.WriteText(writer);
            writer.EndBlock();
        }
        writer.WriteKeywordBlock(kPosition).WriteFloat(position[0]).WriteFloat(position[1]).WriteFloat(position[2]).EndBlock();
        writer.PopKeywords();
    }

    void eEffect::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        const int32_t id = Actor::BodyKeyword(phase, reader, kEffectKeywords);
        if (id == 0)
        {
            eResource::ReadBlock(phase, reader);
            return;
        }
        if (id == kAttack)
            attack.ReadText(reader);
        else
            for (float& p : position)
            {
                p = reader.ReadNumber();
                if (!std::isfinite(p))
                    reader.ReportError(kEffectSource, 0, "bad number");
            }
    }

    std::unique_ptr<eEffectDesc> CreateEffectDesc(eSDLReader& reader)
    {
        const std::string name = reader.ReadIdentifier(true);
        const int32_t kind = EffectKindByName(name);
        if (kind < 0)
            reader.ReportError(kEffectSource, 0, "Unknown damage effect type");
        if (kind == kProjective || kind == kHealth)
            reader.ReportError(kEffectSource, 0, "Unsupported damage effect");
        auto desc = std::make_unique<eKeptDesc>(kind);
        desc->ReadBody(reader);
        return desc;
    }

    void WriteEffectDesc(const eEffectDesc& desc, eSDLWriter& writer)
    {
        const char* name = EffectKindName(desc.TableKind());
        writer.WriteWord(name ? name : "");
        desc.WriteBody(writer);
    }

    int32_t EffectKindByName(const std::string& name)
    {
        for (int32_t i = 0; i < 6; ++i)
            if (strcasecmp(name.c_str(), kKindNames[i]) == 0)
                return i;
        return -1;
    }

    const char* EffectKindName(int32_t kind) { return kind >= 0 && kind < 6 ? kKindNames[kind] : nullptr; }

    uint32_t LastEffectSerial() { return uint32_t(SerialCounter().value); }
}
