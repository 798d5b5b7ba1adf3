#include "scene/message_history.h"

#include "data/dda/accessors.h"
#include "scene/registered_entity.h"
#include "scene/scene_players.h"
#include "text/color.h"
#include "text/format.h"

namespace Scene
{
namespace MessageHistoryDetail
{
    constexpr uint32_t kAllyColour = 0xFF00FF00u;
    constexpr uint32_t kOtherColour = 0xFFFF8080u;

    void Announce()
    {
        Events::Scene::cmMessageHistoryChanged changed;
        SendEvent(changed);
    }

    void Declare(eMessageInfo& info)
    {
        DDA::Property("author", info.author, DDA::Attr().Written(!info.author.empty()));
        DDA::Property("portrait", info.portrait, DDA::Attr().Written(!info.portrait.empty()));
        DDA::Property("text", info.text, DDA::Attr().Written(!info.text.empty()));
    }

    std::string GroupName(size_t index)
    {
        return eFormat("message_%1%").Arg(uint32_t(index)).Text();
    }
}

void eMessageHistory::Properties()
{
    for (size_t i = 0; i < messages.size(); ++i)
        if (DDA::BeginGroup(MessageHistoryDetail::GroupName(i)))
        {
            MessageHistoryDetail::Declare(messages[i]);
            DDA::EndGroup();
        }
    const DDA::eScope* scope = DDA::CurrentScope();
    if (scope && scope->Code() == (DDA::OP_READ & 0xFFFF) && DDA::BeginGroup(MessageHistoryDetail::GroupName(messages.size())))
    {
        MessageHistoryDetail::Declare(messages.emplace_back());
        DDA::EndGroup();
    }
}

void eMessageHistory::AddMessage(const eRegisteredEntity* speaker, const std::string& text)
{
    eMessageInfo info;
    info.text = text;
    if (speaker && speaker->isHuman)
    {
        info.portrait = eResourceName(speaker->Portrait());
        const bool allied = PlayerRelation(CurrentPlayer(), speaker->Player()) == 2;
        const eRGBAColor colour(allied ? MessageHistoryDetail::kAllyColour : MessageHistoryDetail::kOtherColour);
        info.author = eFormat("<c(%1%)>%2%").Arg(std::string(ColorText(colour))).Arg(speaker->displayName).Text();
    }
    messages.push_back(std::move(info));
    MessageHistoryDetail::Announce();
}

void eMessageHistory::AddMessageInfo(const eMessageInfo& info)
{
    messages.push_back(info);
    MessageHistoryDetail::Announce();
}

eMessageHistory& MessageHistory()
{
    static eMessageHistory history;
    return history;
}
}
