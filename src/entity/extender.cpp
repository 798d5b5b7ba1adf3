#include "entity/extender.h"

#include <strings.h>

#include "data/dda/scope.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_table.h"

namespace ExtenderDetail
{
    // Zero before any static constructor runs, so registrations may come in any order.
    constinit Entity::eExtenderRegistration* head = nullptr;

    bool SameName(std::string_view a, const char* b)
    {
        const size_t length = std::char_traits<char>::length(b);
        return a.size() == length && strncasecmp(a.data(), b, length) == 0;
    }
}

namespace Entity
{
    void eExtender::Read(eSDLReader& reader)
    {
        if (Has(EXT_REFLECTED))
            DDA::eServer::Read(reader);
        else
            eResource::Read(reader);
    }

    void eExtender::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase == 0)
            reader.SkipBlock(true);
    }

    void eExtender::Write(eSDLWriter& writer, const eResource* prototype)
    {
        if (Has(EXT_REFLECTED))
            DDA::eServer::Write(writer);
    }

    eResource* eExtender::CreateSameClass() const { return eReferenced::New<eExtender>(); }

    void eExtender::CopyFrom(const eResource& source, uint32_t mode)
    {
        eResource::CopyFrom(source, mode);
        if (const auto* extender = dynamic_cast<const eExtender*>(&source))
            CopyBase(*extender);
    }

    void eExtender::CopyBase(const eExtender& source)
    {
        name = source.name;
        flags = source.flags;
    }

    void eExtender::Subscribe(uint32_t id, bool on)
    {
        if (id >= 32 || Listens(id) == on)
            return;
        flags ^= 1u << id;
        if (owner)
            owner->extenders->RecomputeMask();
    }

    void eExtender::SetUpdate(bool on)
    {
        if (Listens(EE_UPDATE) == on)
            return;
        Subscribe(EE_UPDATE, on);
        if (owner && on != owner->HasFlag(eEntity::ACTIVE))
            eEntity::UpdateActive(owner);
    }

    void eExtender::HookInteraction(const eTag& eventName)
    {
        if (!owner)
            return;
        const uint8_t position = owner->extenders->IndexOf(name);
        if (position == eExtenderSet::kNotFound || owner->extenders->extenders[position] != this)
            return;
        const Interaction::eEntityTable* table = Interaction::TableOf(*owner);
        const uint16_t column = table ? table->EffectColumn(eventName) : Interaction::kNoColumn;
        if (column != Interaction::kNoColumn)
            owner->CreateInteractionHandler().AddListener(column, position);
    }

    eExtender* eExtenderSet::Find(const eTag& name) const
    {
        for (eExtender* extender : extenders)
            if (extender->name == name)
                return extender;
        return nullptr;
    }

    uint8_t eExtenderSet::IndexOf(const eTag& name) const
    {
        // Positions past 254 cannot be told from "absent".
        for (size_t i = 0; i < extenders.size() && i < kNotFound; ++i)
            if (extenders[i]->name == name)
                return uint8_t(i);
        return kNotFound;
    }

    void eExtenderSet::Insert(eExtender* extender, bool recompute)
    {
        const int32_t slot = extender->DirectIndex();
        if (slot >= 0 && slot < 4)
            direct[slot] = extender;
        extenders.push_back(extender);
        if (recompute)
            RecomputeMask();
    }

    void eExtenderSet::RecomputeMask()
    {
        uint32_t combined = 0;
        for (const eExtender* extender : extenders)
            combined |= extender->flags;
        mask = combined;
    }

    eExtenderSet* eExtenderSet::Clone() const
    {
        auto* copy = new eExtenderSet();
        copy->extenders.reserve(extenders.size());
        for (eExtender* source : extenders)
        {
            eExtender* made = nullptr;
            if (!source->Has(EXT_SHARED) && source->NeedsOwnCopy(2))
            {
                made = dynamic_cast<eExtender*>(source->CreateSameClass());
                if (made)
                    made->CopyFrom(*source, 2);
            }
            if (!made)
            {
                source->AddRef();
                made = source;
            }
            copy->Insert(made, false);
        }
        copy->RecomputeMask();
        return copy;
    }

    void eExtenderSet::AttachAll(eGameEntity& entity)
    {
        for (eExtender* extender : extenders)
            if (!extender->Has(EXT_SHARED) && extender->owner != &entity)
            {
                extender->owner = &entity;
                extender->OnAttach();
            }
    }

    void eExtenderSet::ReleaseAll()
    {
        std::vector<eExtender*> taken;
        taken.swap(extenders);
        for (eExtender*& slot : direct)
            slot = nullptr;
        mask = 0;
        for (eExtender* extender : taken)
            extender->Release();
    }

    void eExtenderSet::DeclareProperties()
    {
        for (eExtender* extender : extenders)
        {
            if (!extender->Has(EXT_PROPERTIES))
                continue;
            if (!extender->Has(EXT_GROUPED))
                extender->Properties();
            else if (DDA::BeginGroup(extender->name.ToString()))
            {
                extender->Properties();
                DDA::EndGroup();
            }
        }
    }

    eExtenderSet& EmptyExtenderSet()
    {
        static eExtenderSet set;
        return set;
    }

    void DispatchToExtenders(eExtenderSet& set, const eExtenderEventRecord& record)
    {
        if (!set.Listens(record.id))
            return;
        const uint32_t bit = 1u << record.id;
        // By position, the size read again each time: a handler may add extenders.
        for (size_t i = 0; i < set.extenders.size(); ++i)
        {
            eExtender* extender = set.extenders[i];
            if (extender->flags & bit)
                extender->OnEvent(record);
        }
    }

    eExtenderRegistration::eExtenderRegistration(const char* name, eExtenderCreate create, eAutoExtenderTest automatic)
        : name(name), create(create), automatic(automatic), next(ExtenderDetail::head)
    {
        ExtenderDetail::head = this;
    }

    eExtenderRegistration::~eExtenderRegistration()
    {
        for (eExtenderRegistration** link = &ExtenderDetail::head; *link; link = &(*link)->next)
            if (*link == this)
            {
                *link = next;
                return;
            }
    }

    const eExtenderRegistration* FindExtenderFactory(std::string_view name)
    {
        for (const eExtenderRegistration* entry = ExtenderDetail::head; entry; entry = entry->next)
            if (ExtenderDetail::SameName(name, entry->name))
                return entry;
        return nullptr;
    }

    eExtender* CreateExtender(const eTag& name)
    {
        const eExtenderRegistration* entry = FindExtenderFactory(name.ToString());
        if (!entry || !entry->create)
            return nullptr;
        eExtender* extender = entry->create();
        if (extender)
            extender->name = name;
        return extender;
    }

    void AttachAutoExtenders(eGameEntity& entity)
    {
        for (const eExtenderRegistration* entry = ExtenderDetail::head; entry; entry = entry->next)
            if (entry->automatic && entry->automatic(entity))
                entity.GetOrCreateExtender(eTag(entry->name));
    }
}
