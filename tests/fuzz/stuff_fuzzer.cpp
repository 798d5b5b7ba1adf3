// Item definitions and saved damage effects on hostile text, as a mod mounted over "/set/stuff/"
// and a downloaded save bring them: the files load as the game data loads them (state sets,
// folder presets, "from" bases found by tags, damage effect descriptions), each in the reader's
// exception mode; a broken file is reported and left out. Every definition that loaded is then
// copied and asked its derived values, unknown tags get their substitute, and the "Damages" block
// of a save is read, stepped, written, read back and must write the same bytes again. A fatal
// report, a crash, undefined arithmetic, a hang, unbounded memory or a value that is not finite is
// a finding.
//
// Input: cut at NUL bytes into "/set/stuff/a.item.x", "/set/stuff/sub/b.weapon",
// "/set/stuff/sub/.presets", "/set/stuff/sub/hand-only.fsm", "/set/stuff/dummy_checker" and the
// content of a "Damages" block.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "actor/damage/damage_effect.h"
#include "actor/damage/damage_settings.h"
#include "actor/item/stuff.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "fuzz_support.h"
#include "io/stream.h"

namespace
{
    const char* const kFiles[] = {"/set/stuff/a.item.x", "/set/stuff/sub/b.weapon", "/set/stuff/sub/.presets",
                                  "/set/stuff/sub/hand-only.fsm", "/set/stuff/dummy_checker"};

    void CheckStuff(eStuff& stuff)
    {
        KV_FUZZ_CHECK(std::isfinite(stuff.mass) && std::isfinite(stuff.weight) && stuff.weight > 0.0f);
        KV_FUZZ_CHECK(stuff.fillingSize >= 1 && stuff.width >= 1 && stuff.height >= 1);
        KV_FUZZ_CHECK(stuff.damage.size() <= eStuff::kMaxDamageEffects);
        KV_FUZZ_CHECK(std::isfinite(stuff.DamageRadius()));
        if (stuff.throwable)
            KV_FUZZ_CHECK(std::isfinite(stuff.throwable->range) && std::isfinite(stuff.throwable->startAngle));
        stuff.IsStackable();
        stuff.IsHandOnly();
        StuffTextTags(stuff.IdentityTags());
        auto* copy = static_cast<eStuff*>(stuff.Instantiate(2));
        KV_FUZZ_CHECK(copy->damage.size() == stuff.damage.size());
        copy->Release();
    }

    std::string Saved()
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            Damage::WriteEffects(writer);
            writer.Close();
        }
        return out.Content();
    }

    bool Restore(std::string text)
    {
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(std::move(text));
            Damage::ReadEffects(reader);
            reader.Close();
            return true;
        }
        catch (const eSDLError&)
        {
            return false;
        }
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, std::size(kFiles) + 1);
        for (size_t i = 0; i < parts.size() && i < std::size(kFiles); ++i)
            KvFuzz::PutFile(kFiles[i], parts[i]);
        eStuffs::Clear();
        eStuffs::Load();
        for (size_t i = 0; i < eStuffs::Count(); ++i)
            CheckStuff(*eStuffs::At(i));
        eStuffs::GetByTags(eTags("fuzz ghost", ' '));

        if (parts.size() > std::size(kFiles) && Restore(std::string(parts[std::size(kFiles)])))
        {
            const std::string first = Saved();
            Damage::ClearEffects();
            KV_FUZZ_CHECK(Restore(first));
            KV_FUZZ_CHECK(Saved() == first);
            Damage::DamageQuant();
        }
        Damage::ClearEffects();
        eStuffs::Clear();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
