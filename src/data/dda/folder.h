#pragma once
// Hand-serialised properties and group values.
//
// DDA::Folder declares a property whose block the declaring code reads and writes itself, for
// lists of sub-blocks of its own form:
//
//     switch (DDA::Folder("history", !history.empty()))
//     {
//     case DDA::CONTEXT_READ:  history.clear(); /* read items with DDA::CurrentScope()->reader */ break;
//     case DDA::CONTEXT_WRITE: /* write items with DDA::CurrentScope()->writer */ break;
//     }
//
// It takes part only in block text reading and writing, never in get, set, browsing or calls; an
// empty list (non-empty false) is not written. DDA::GroupValue declares the group just entered as
// an item of its own (a nameless property with an empty text), so that a group holding only a
// nested container shows in the property editor.

#include <string_view>

namespace DDA
{
    int Folder(std::string_view name, bool nonEmpty);
    void GroupValue(bool marked);
}
