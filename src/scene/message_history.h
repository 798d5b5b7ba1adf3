#pragma once
// The mission's message history: every line spoken or shown to the player during a mission (radio
// talk of units, hints), with its author and the author's portrait, so that the battle's history
// dialog can show it again and a saved game restores it (the game file's "MessageHistory" block,
// written and read through the reflected properties). The scene manager empties it when a scene is
// unloaded; cmMessageHistoryChanged follows every message added.
//
// No lock: mission commands and the battle interface fill it, the history dialog reads it, never at
// the same time.

#include "base/event.h"
#include "data/dda/server.h"
#include "io/resource_name.h"

#include <string>
#include <vector>

namespace Events::Scene
{
    using cmMessageHistoryChanged = eGenericEvent<4086>;
}

namespace Scene
{
    class eRegisteredEntity;

    struct eMessageInfo
    {
        std::string text;
        // Empty, or "<c(colour)>name" of the speaking unit.
        std::string author;
        eResourceName portrait;
    };

    class eMessageHistory : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "Message history"; }
        void Properties() override;

        // A message spoken by a unit (or by nobody when the speaker is null).
        void AddMessage(const eRegisteredEntity* speaker, const std::string& text);
        void AddMessageInfo(const eMessageInfo& info);
        void Clear() { messages.clear(); }
        const std::vector<eMessageInfo>& Messages() const { return messages; }

    private:
        std::vector<eMessageInfo> messages;
    };

    eMessageHistory& MessageHistory();
}
