#include "actor/heritage_extender.h"

#include <algorithm>

#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "scene/registrator.h"

namespace HeritageDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kChildren(keywords, "Children", 144);

    Entity::eExtender* CreateHeritage() { return eReferenced::New<Entity::eHeritageExtender>(); }

    Entity::eExtenderRegistration registration("heritage", &CreateHeritage);
}

namespace Entity
{
    eHeritageExtender::eHeritageExtender()
    {
        name = eTag("heritage");
        Subscribe(2, true);
    }

    eResource* eHeritageExtender::CreateSameClass() const { return eReferenced::New<eHeritageExtender>(); }

    void eHeritageExtender::CopyFrom(const eResource& source, uint32_t mode)
    {
        // Children belong to the entity, not to its definition: a copy starts without any.
        eExtender::CopyFrom(source, mode);
    }

    template <class Match>
    eHeritageExtender::eChild* eHeritageExtender::FindChild(Match match)
    {
        for (size_t i = 0; i < children.size();)
        {
            eGameEntity* child = children[i].link.Get();
            if (!child)
            {
                children.erase(children.begin() + std::ptrdiff_t(i));
                continue;
            }
            if (match(*child))
                return &children[i];
            ++i;
        }
        return nullptr;
    }

    void eHeritageExtender::AddChild(eGameEntity* child)
    {
        if (!child)
            return;
        const uint32_t id = child->id;
        if (FindChild([id](const eGameEntity& entity) { return entity.id == id; }))
            return;
        eChild& added = children.emplace_back();
        added.link.Set(child);
    }

    void eHeritageExtender::AddForward(const eExtenderEventRecord& record, eGameEntity* child, const eTag& extenderName)
    {
        if (!child)
            return;
        const uint32_t id = child->id;
        eChild* found = FindChild([id](const eGameEntity& entity) { return entity.id == id; });
        if (!found)
            return;
        auto entry = found->forwards.try_emplace(record.id, eForward{record, {}}).first;
        std::vector<eTag>& tags = entry->second.extenders;
        if (std::find(tags.begin(), tags.end(), extenderName) == tags.end())
            tags.push_back(extenderName);
        Subscribe(record.id, true);
    }

    eGameEntity* eHeritageExtender::FindChildWithGenericTag(const eTag& tag)
    {
        eChild* found = FindChild([&tag](const eGameEntity& entity) { return entity.generic && entity.generic->genericTags.Contains(tag); });
        return found ? found->link.Get() : nullptr;
    }

    void eHeritageExtender::OnEvent(const eExtenderEventRecord& record)
    {
        if (record.id == EE_PLACED && !pendingIds.empty())
        {
            const std::vector<uint32_t> ids = std::move(pendingIds);
            pendingIds.clear();
            for (uint32_t id : ids)
                if (eEntity* child = Entity::FindRegisteredEntity(id))
                    child->Notify({eEntity::NOTIFY_SPAWNED, reinterpret_cast<uint64_t>(owner), 0});
        }
        // By position: a child reached here may add or drop children of this parent.
        for (size_t i = 0; i < children.size();)
        {
            eGameEntity* child = children[i].link.Get();
            if (!child)
            {
                children.erase(children.begin() + std::ptrdiff_t(i));
                continue;
            }
            const auto entry = children[i].forwards.find(record.id);
            if (entry != children[i].forwards.end())
            {
                const std::vector<eTag> tags = entry->second.extenders;
                for (const eTag& tag : tags)
                    if (eExtender* target = child->FindExtender(tag))
                        target->OnEvent(record);
            }
            ++i;
        }
    }

    void eHeritageExtender::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase == -2)
        {
            if (!pendingIds.empty())
                Subscribe(EE_PLACED, true);
            return;
        }
        if (phase < 0)
            return;
        reader.PushKeywords(HeritageDetail::keywords);
        if (!reader.Peek(TOKEN_KEYWORD, 144))
        {
            reader.PopKeywords();
            eExtender::ReadBlock(phase, reader);
            return;
        }
        reader.ReadKeyword();
        while (reader.Peek(TOKEN_NUMBER))
        {
            if (pendingIds.size() >= kMaxSavedChildren)
                reader.ReportError("eHeritageExtender", reader.CurrentLine(), "too many children");
            uint32_t id = reader.ReadUInt32();
            Scene::RemapEntityId(id);
            pendingIds.push_back(id);
        }
        reader.PopKeywords();
    }

    void eHeritageExtender::Write(eSDLWriter& writer, const eResource* prototype)
    {
        eExtender::Write(writer, prototype);
        writer.PushKeywords(HeritageDetail::keywords);
        writer.WriteKeywordBlock(144);
        for (const eChild& child : children)
            if (const eGameEntity* entity = child.link.Get())
                writer.WriteInt64(int64_t(entity->id));
        writer.EndBlock().NewLine();
        writer.PopKeywords();
    }

    eHeritageExtender* GetHeritageExtender(eGameEntity& entity, bool create)
    {
        const eTag name("heritage");
        eExtender* found = entity.FindExtender(name);
        if (!found && create)
            found = entity.AddExtender(CreateExtender(name));
        return dynamic_cast<eHeritageExtender*>(found);
    }
}
