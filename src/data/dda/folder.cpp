#include "data/dda/folder.h"

#include <string>

#include "data/dda/scope.h"
#include "data/dda/value.h"

namespace DDA
{
    int Folder(std::string_view name, bool nonEmpty)
    {
        eScope* q = CurrentScope();
        if (!q)
            return CONTEXT_IDLE;
        const uint32_t low = q->Code() & 0xFF;
        if (low != 4 && low != 5)
            return CONTEXT_IDLE;
        eAttributes a;
        a.Written(nonEmpty);
        a.Level(0);
        VisitProperty(name, typeid(void), a);
        eContext* c = CurrentContext();
        return c ? c->mode : CONTEXT_IDLE;
    }

    void GroupValue(bool marked)
    {
        eAttributes a;
        a.Level(1);
        a.Flag(0x0001, true);
        a.Written(false);
        a.Flag(ATTR_NAMELESS_ITEM, marked);
        const int32_t mode = VisitProperty("", typeid(std::string), a);
        if (mode != CONTEXT_GET)
            return;
        eContext* c = CurrentContext();
        eScope* q = CurrentScope();
        if (c->value)
            Pack(std::string(), *c->value);
        if (q && q->Has(OP_WITH_TEXT) && c->text)
            c->text->clear();
    }
}
