#pragma once
// The running drag-and-drop operation: one at a time, started by a button, with a hover target
// that follows the cursor and an accepted state the target sets. While it runs the desktop takes
// every mouse record itself; releasing the starting button or Escape finishes it. Payload classes
// (items, cards) derive from eGenericInfo and draw their picture under the cursor.

#include "core/soft_link.h"

#include <cstdint>

class eDialog;

namespace GUI::DragNDrop
{
    // The phases a dialog hears through eDialog::OnDragDrop.
    enum ePhase : int32_t
    {
        PHASE_ENTER = 0,
        PHASE_OVER = 1,
        PHASE_LEAVE = 2,
        PHASE_DROP = 5,
        PHASE_SOURCE_DONE = 6,
    };

    class eGenericInfo
    {
    public:
        eGenericInfo(eDialog* source, int32_t button);
        virtual ~eGenericInfo();
        // Lets the accepted target, or else the source, set the cursor; the operation alone
        // decides the cursor while it runs, so this always answers true.
        virtual bool UpdateCursor();
        eGenericInfo(const eGenericInfo&) = delete;
        eGenericInfo& operator=(const eGenericInfo&) = delete;

        // Makes this the running operation (a running one is finished first); the hint goes and
        // the dialog under the cursor is looked up again.
        virtual void Start();
        // The hover target: the old one hears leave, the new one enter, an unchanged one over.
        void SetDropTarget(eDialog* target);
        // Tells the target (drop) and the source (done), deletes the operation and asks for a mouse
        // focus update.
        void Finish();

        int32_t Button() const { return button; }
        // Out of line: a weak link's Get needs the whole dialog class.
        eDialog* DropTarget() const;
        eDialog* Source() const;
        uint32_t Number() const { return number; }

        bool accepted = false;

    private:
        Core::SoftLink<eDialog> source;
        Core::SoftLink<eDialog> target;
        int32_t button = 0;
        uint32_t number = 0;
    };

    // The running operation, or null.
    eGenericInfo* Current();

    // The number every item payload carries in place of its own, taken from the payload counter
    // once at start-up: the inventory views and the game control tell an item drag by it.
    uint32_t ItemDragKind();
}
