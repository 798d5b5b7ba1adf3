#pragma once
// Loading tips: while a scene loads, the loading screen shows a short localised tip picked at random
// from the table of "/set/tips.set", filtered by tags that describe the game being loaded ("single",
// "multi", "coop" ...), and never the tip picked just before. In a multiplayer game the objective
// dialog shows the game mode's objective under a title made from "loading/title".
//
// The pick draws from the calling thread's own generator, never from the synchronised one, so a
// loading screen cannot move the battle. The dialogs themselves belong to the GUI toolkit; the
// text rules they follow are here. The table is filled at start-up on main_loop.

#include "text/tag.h"

#include <cstdint>
#include <string>
#include <vector>

class eResourceName;

namespace Scene
{
    struct eTip
    {
        eTags tags;
        int32_t weight = 1;
        std::string text;
    };

    class eTipTable
    {
    public:
        // Appends the tips of a file; each weight is held to 0 ... 1000.
        void Load(const eResourceName& file);
        void LoadText(const std::string& text);
        // The localised text of a tip that carries one of the tags (any tip for no tags), never
        // the last one picked; empty when none qualifies (and the last one is forgotten).
        std::string PickTip(const eTags& tags);
        void Clear();

        const std::vector<eTip>& Tips() const { return tips; }
        const std::string& Last() const { return last; }

    private:
        std::vector<eTip> tips;
        std::string last;
    };

    eTipTable& TipTable();
    // Start-up: "/set/tips.set" into the tip table.
    void LoadTips();
    std::string PickTip(const eTags& tags);

    // A dialog text of a head, '#' and a body: the title is "loading/title" with the head in upper
    // case; without '#' there is no title and the body is the whole text.
    void SplitTipText(const std::string& text, std::string& title, std::string& body);
    // The tip dialog's bottom edge lies 184 pixels above its parent's bottom; the objective
    // dialog's top edge 184 pixels below its parent's top.
    int32_t TipDialogTop(int32_t parentHeight, int32_t ownHeight);
    int32_t ObjectiveDialogTop();
}
