#include "scene/message_history.h"

#include "data/dda/accessors.h"
#include "scene/registered_entity.h"
#include "scene/scene_players.h"
#include "text/color.h"
#include "text/format.h"

#include <string_view>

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

    // The index of a group name "message_<decimal>", written without a sign or leading zeros.
    bool GroupIndex(const std::string& name, size_t& index)
    {
        constexpr std::string_view prefix = "message_";
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 || name.size() > prefix.size() + 9)
            return false;
        if (name[prefix.size()] == '0' && name.size() != prefix.size() + 1)
            return false;
        index = 0;
        for (size_t i = prefix.size(); i < name.size(); ++i)
        {
            if (name[i] < '0' || name[i] > '9')
                return false;
            index = index * 10 + size_t(name[i] - '0');
        }
        return true;
    }

    std::string GroupName(size_t index)
    {
        return eFormat("message_%1%").Arg(uint32_t(index)).Text();
    }
}

void eMessageHistory::Properties()
{
    const DDA::eScope* scope = DDA::CurrentScope();
    const bool reading = scope && scope->Code() == (DDA::OP_READ & 0xFFFF);
    if (reading && scope->Depth() == 0 && !scope->requestedPath.Empty())
    {
        // A read asks for one group at a time: declaring every message for each of them made a
        // saved history of n messages cost n * n declarations, minutes for a long one.
        size_t index = 0;
        if (!MessageHistoryDetail::GroupIndex(scope->requestedPath[0].name, index) || index > messages.size())
            return;
        if (!DDA::BeginGroup(MessageHistoryDetail::GroupName(index)))
            return;
        MessageHistoryDetail::Declare(index < messages.size() ? messages[index] : messages.emplace_back());
        DDA::EndGroup();
        return;
    }
    for (size_t i = 0; i < messages.size(); ++i)
        if (DDA::BeginGroup(MessageHistoryDetail::GroupName(i)))
        {
            MessageHistoryDetail::Declare(messages[i]);
            DDA::EndGroup();
        }
    if (reading && DDA::BeginGroup(MessageHistoryDetail::GroupName(messages.size())))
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
