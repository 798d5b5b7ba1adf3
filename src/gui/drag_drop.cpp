#include "gui/drag_drop.h"

#include "gui/dialog.h"
#include "gui/gui_manager.h"
#include "gui/hint.h"

namespace GUI::DragNDrop
{
    namespace
    {
        eGenericInfo* running = nullptr;
        uint32_t payloadCounter = 0;
        const uint32_t itemDragKind = ++payloadCounter;
    }

    uint32_t ItemDragKind()
    {
        return itemDragKind;
    }

    eGenericInfo::eGenericInfo(eDialog* source, int32_t button)
        : source(source), button(button), number(++payloadCounter)
    {
    }

    eGenericInfo::~eGenericInfo()
    {
        if (running == this)
            running = nullptr;
        if (eDialog* t = target.Get())
            t->flags &= ~eDialog::DLG_DROP_HOVER;
    }

    void eGenericInfo::Start()
    {
        if (running && running != this)
            running->Finish();
        running = this;
        HideHint();
        ScheduleHint();
        RequestMouseUpdate(false);
    }

    eDialog* eGenericInfo::DropTarget() const { return target.Get(); }
    eDialog* eGenericInfo::Source() const { return source.Get(); }

    void eGenericInfo::SetDropTarget(eDialog* dialog)
    {
        eDialog* old = target.Get();
        if (old == dialog)
        {
            if (dialog)
                dialog->OnDragDrop(*this, PHASE_OVER);
            return;
        }
        if (old)
        {
            old->flags &= ~eDialog::DLG_DROP_HOVER;
            old->OnDragDrop(*this, PHASE_LEAVE);
        }
        target.Set(dialog);
        if (dialog)
        {
            dialog->flags |= eDialog::DLG_DROP_HOVER;
            dialog->OnDragDrop(*this, PHASE_ENTER);
        }
    }

    void eGenericInfo::Finish()
    {
        // A handler below may start another operation or close dialogs: the links are re-read.
        if (running == this)
            running = nullptr;
        if (eDialog* t = target.Get())
        {
            t->flags &= ~eDialog::DLG_DROP_HOVER;
            t->OnDragDrop(*this, PHASE_DROP);
        }
        if (eDialog* s = source.Get())
            s->OnDragDrop(*this, PHASE_SOURCE_DONE);
        target.Set(nullptr);
        delete this;
        RequestMouseUpdate(false);
    }

    bool eGenericInfo::UpdateCursor()
    {
        eDialog* target = DropTarget();
        if (eDialog* asked = accepted && target ? target : Source())
            asked->UpdateCursor();
        return true;
    }

    eGenericInfo* Current()
    {
        return running;
    }
}
