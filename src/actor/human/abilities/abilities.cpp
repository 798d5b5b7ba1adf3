#include "actor/human/abilities/abilities.h"

#include "actor/actor_parts.h"
#include "core/report.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "io/repository.h"
#include "text/format.h"
#include "text/text_utils.h"

namespace HumanAbilitiesDetail
{
    std::vector<std::unique_ptr<Human::eAbility>>& Loaded()
    {
        static std::vector<std::unique_ptr<Human::eAbility>> loaded;
        return loaded;
    }
    std::vector<std::string>& Errors()
    {
        static std::vector<std::string> errors;
        return errors;
    }
    // More abilities than any game defines is a mod gone wrong.
    constexpr size_t kMaxLoaded = 4096;

    std::string TokenText(eSDLReader& reader)
    {
        const eSDLToken& token = reader.NextToken();
        if (token.kind == TOKEN_BLOCK_START || token.kind == TOKEN_BLOCK_END || token.kind == TOKEN_END || token.kind == TOKEN_ERROR)
            reader.ReportError("eHumanAbilities", 0, "unexpected token");
        return std::string(token.TextView());
    }
}

using namespace HumanAbilitiesDetail;

const std::vector<const Human::eAbility*>& Human::AbilityRegistry()
{
    static std::vector<const eAbility*> registry;
    return registry;
}

void Human::RegisterAbility(const eAbility* prototype)
{
    const_cast<std::vector<const eAbility*>&>(AbilityRegistry()).push_back(prototype);
}

std::string Human::eAbility::GetName() const
{
    if (!name.IsEmpty())
        return name.ToString();
    std::string text = AbilityKindName(Kind());
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

void Human::eAbility::ReadProperty(eSDLReader& reader)
{
    Actor::SkipRestOfBlock(reader);
}

void Human::eAbilityInfo::ReadValues(eSDLReader& reader)
{
    Actor::SkipRestOfBlock(reader);
}

const Human::eAbility* Human::FindAbility(std::string_view text)
{
    for (const std::unique_ptr<eAbility>& ability : Loaded())
        if (ability->GetName() == text)
            return ability.get();
    return nullptr;
}

size_t Human::LoadedAbilityCount() { return Loaded().size(); }

bool Human::eAbilities::Apply(eAbilityKind kind, const eHuman& human, eAbilityParams& params) const
{
    for (const std::unique_ptr<eAbilityInfo>& entry : entries)
        if (entry->ability && entry->ability->Kind() == kind && entry->ability->CheckCondition(human, *entry, this))
            return entry->ability->Apply(human, params, *entry);
    return false;
}

void Human::eAbilities::Read(eSDLReader& reader)
{
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        const std::string key = TokenText(reader);
        eAbilityInfo* entry = nullptr;
        for (const std::unique_ptr<eAbilityInfo>& existing : entries)
            if (existing->ability && existing->ability->GetName() == key)
                entry = existing.get();
        if (!entry)
        {
            const eAbility* ability = FindAbility(key);
            if (!ability)
            {
                WarningString(eReportPlace{"eHumanAbilities", 0}, eFormat("Unknown ability \"%1%\", can't create").Arg(key).Text());
                Actor::SkipRestOfBlock(reader);
                reader.ReadBlockEnd();
                continue;
            }
            if (entries.size() >= kMaxEntries)
                reader.ReportError("eHumanAbilities", 0, "too many ability entries");
            if (ability->IsEmpty() && ability->NeedsLevels())
                reader.ReportError("eHumanAbilities", 0, eFormat("No levels in ability \"%1%\"").Arg(key).Text());
            std::unique_ptr<eAbilityInfo> created = ability->CreateInfo();
            created->ability = ability;
            created->Init();
            entry = created.get();
            entries.push_back(std::move(created));
        }
        entry->ReadValues(reader);
        reader.ReadBlockEnd();
    }
}

const std::vector<std::string>& Human::eAbilities::LoadErrors() { return Errors(); }

void Human::eAbilities::Unload() { Loaded().clear(); }

void Human::eAbilities::LoadFile(eSDLReader& reader)
{
    std::vector<std::unique_ptr<eAbility>>& loaded = Loaded();
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        const std::string own = TokenText(reader);
        std::string base = own;
        if (reader.Peek(TOKEN_IDENTIFIER))
        {
            if (reader.ReadIdentifier(true) != "from")
                reader.ReportError("eHumanAbilities", 0, "unexpected token");
            base = TokenText(reader);
        }
        eAbility* found = nullptr;
        for (const std::unique_ptr<eAbility>& ability : loaded)
            if (ability->GetName() == base)
            {
                found = ability.get();
                break;
            }
        if (!found)
            reader.ReportError("eHumanAbilities", 0, eFormat("Unknown ability \"%1%\"").Arg(base).Text());
        eAbility* target = found;
        if (own != base)
        {
            if (loaded.size() >= kMaxLoaded)
                reader.ReportError("eHumanAbilities", 0, "too many abilities");
            std::unique_ptr<eAbility> derived = found->Clone();
            derived->name = eTag(own);
            target = derived.get();
            loaded.push_back(std::move(derived));
        }
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            target->ReadProperty(reader);
            reader.ReadBlockEnd();
        }
        reader.ReadBlockEnd();
    }
}

void Human::eAbilities::Load()
{
    Unload();
    Errors().clear();
    std::vector<std::unique_ptr<eAbility>>& loaded = Loaded();
    for (const eAbility* prototype : AbilityRegistry())
        loaded.push_back(prototype->Clone());
    for (IO::Repository::eEnumerator e("/set/", ".set"); e.Found(); e.Next())
    {
        const eResourceName file = e.Name();
        if (file.Path().rfind("/set/ability", 0) != 0)
            continue;
        // A file that fails leaves the abilities as they were before it.
        std::vector<std::unique_ptr<eAbility>> before;
        for (const std::unique_ptr<eAbility>& ability : loaded)
            before.push_back(ability->Clone());
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenResource(file);
            LoadFile(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            loaded.swap(before);
            Errors().push_back(file.Path() + ": " + error.what());
            KV_WARNING("The ability set \"" + file.Path() + "\" is left out: " + error.what());
        }
    }
}

const Human::eAbilities& Human::EmptyAbilities()
{
    static const eAbilities empty;
    return empty;
}
