#include "data/dda/container.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "data/dda/accessors.h"
#include "data/dda/scope.h"
#include "data/sdl_reader.h"

namespace DDA
{
    namespace
    {
        // A name that continues a folder name ("a/" and "a/b"), or the reverse.
        bool NamesConflict(const std::string& e, std::string_view n)
        {
            const size_t l = std::min(e.size(), n.size());
            if (l == 0)
                return false;
            if (std::memcmp(e.data(), n.data(), l - 1) != 0)
                return false;
            const char at = e.size() >= n.size() ? e[l - 1] : n[l - 1];
            return at == '/' && e.size() != n.size();
        }

        // The current group path and the requested path agree on their shared items.
        bool OnRequestedPath(const eScope& q)
        {
            const uint32_t shared = std::min(q.currentPath.Size(), q.requestedPath.Size());
            for (uint32_t i = 0; i < shared; ++i)
                if (q.currentPath[i].name != q.requestedPath[i].name)
                    return false;
            return true;
        }
    }

    std::string eGenericVector::ElementName(eServer* element)
    {
        std::string name;
        if (element)
            GetElementName(name, element);
        return name;
    }

    int eGenericVector::IndexOfName(std::string_view name)
    {
        for (size_t i = 0; i < elements.size(); ++i)
            if (ElementName(elements[i]) == name)
                return int(i);
        return -1;
    }

    bool eGenericVector::IsVisited(eServer* element)
    {
        uint32_t tristate = kElementAttributesInherit;
        GetElementAttributes(element, tristate);
        const uint32_t field = tristate & 3;
        return field == 3 ? (flags & VECTOR_VISIT) != 0 : field != 0;
    }

    void eGenericVector::Clear()
    {
        for (eServer* element : elements)
            DeleteElement(element);
        elements.clear();
        flags &= ~uint32_t(VECTOR_CHANGED);
    }

    eServer* eGenericVector::FindOrAddElement(std::string_view name, bool* created)
    {
        if (created)
            *created = false;
        if (flags & VECTOR_UNIQUE_NAMES)
        {
            for (eServer* element : elements)
            {
                const std::string e = ElementName(element);
                if (e == name)
                    return element;
                if (created && NamesConflict(e, name))
                    return nullptr;
            }
        }
        eServer* element = CreateElement(name);
        if (!element)
            return nullptr;
        elements.push_back(element);
        if (created)
            *created = true;
        return element;
    }

    bool eGenericVector::LocateAddressed(eScope& q, int* index)
    {
        if (index)
            *index = -1;
        const uint32_t d = q.currentPath.Size();
        const uint32_t r = q.requestedPath.Size();
        if (!OnRequestedPath(q))
            return false;
        if (d + 1 < r)
        {
            const ePathItem& item = q.requestedPath[d];
            if (item.index < 0 || size_t(item.index) >= elements.size() || !elements[size_t(item.index)])
                return false;
            q.currentPath.Push(item.name, -1);
            elements[size_t(item.index)]->Properties();
            q.currentPath.Pop();
            return false;
        }
        if (!index)
            return true;
        if (d + 1 == r)
        {
            ePathItem& item = q.requestedPath[d];
            int i = item.index;
            if (i < 0 && (flags & VECTOR_UNIQUE_NAMES))
            {
                i = IndexOfName(item.name);
                item.index = i;
            }
            if (i < 0 || size_t(i) >= elements.size())
            {
                *index = -1;
                return false;
            }
            *index = i;
            return true;
        }
        return d == r;
    }

    void eGenericVector::VisitElement(eScope& q, size_t i, int32_t index)
    {
        eServer* element = elements[i];
        if (!element)
            return;
        q.currentPath.Push(ElementName(element), index);
        element->Properties();
        q.currentPath.Pop();
    }

    void eGenericVector::Write(eScope& q)
    {
        eContext* c = CurrentContext();
        const size_t count = elements.size();
        for (size_t i = 0; i < count; ++i)
        {
            eServer* element = elements[i];
            if (!element)
                continue;
            const std::string name = ElementName(element);
            uint32_t options = BLOCK_GROUP;
            if (!IsElementEnabled(element))
                options |= BLOCK_LABEL_DISABLED;
            if (IsElementExpanded(element))
                options |= BLOCK_LABEL_EXPANDED;
            if (!(flags & VECTOR_BARE_NAMES))
                options |= BLOCK_QUOTE;
            c->OpenBlock(name, options);
            q.currentPath.Push(name, -1);
            element->Properties();
            c->EndProperty();
            c->CloseBlock(true);
            q.currentPath.Pop();
        }
    }

    void eGenericVector::CollectOne(eScope& q, size_t i)
    {
        eServer* element = elements[i];
        if (!element)
            return;
        const uint32_t savedFlags = q.currentPath.flags;
        q.currentPath.Push(ElementName(element), int32_t(i));
        if (flags & VECTOR_CAN_SWITCH)
            q.currentPath.flags |= eParameterPath::PATH_SWITCHABLE;
        else
            q.currentPath.flags &= ~uint32_t(eParameterPath::PATH_SWITCHABLE);
        if (IsVisited(element))
            element->Properties();
        else
        {
            eAttributes a;
            a.level = (flags & VECTOR_ELEMENT_LEVEL_1) ? 1 : 3;
            a.listKind = 3;
            a.flags = uint16_t((ATTR_DEFAULT_FLAGS | ATTR_LIST_ON) & ~ATTR_LIST_OFF);
            a.set = 0x0CC0;
            VisitProperty("", element, a);
        }
        q.currentPath.Pop();
        q.currentPath.flags = savedFlags;
    }

    void eGenericVector::ElementAttributesQuery(eScope& q)
    {
        int index = -1;
        if (!LocateAddressed(q, &index))
            return;
        uint32_t result = flags;
        if (q.text)
            *q.text = GetChoiceBrowser();
        if (index < 0)
        {
            result &= ~uint32_t(VECTOR_CAN_RENAME | VECTOR_CAN_DELETE | VECTOR_CAN_MOVE | VECTOR_CAN_COPY);
        }
        else
        {
            uint32_t tristate = kElementAttributesInherit;
            GetElementAttributes(elements[size_t(index)], tristate);
            for (int field = 0; field < 9; ++field)
            {
                const uint32_t value = (tristate >> (2 * field)) & 3;
                if (value == 3)
                    continue;
                const uint32_t bit = kElementAttributeBits[field];
                result = value ? (result | bit) : (result & ~bit);
            }
            result |= ELEMENT_ADDRESSED;
        }
        q.resultWord = result;
        q.SetFound();
    }

    void eGenericVector::Rename(eScope& q)
    {
        int index = -1;
        if (!LocateAddressed(q, &index) || index < 0)
            return;
        const std::string newName = q.text ? *q.text : std::string();
        if ((flags & VECTOR_UNIQUE_NAMES) && IndexOfName(newName) >= 0)
            return;
        eServer* element = elements[size_t(index)];
        eServer* result = nullptr;
        if (!q.flagArgument)
        {
            if (SetElementName(element, newName))
                result = element;
        }
        else if (eServer* copy = CreateElement(newName))
        {
            copy->CopyProperties(*element);
            SetElementEnabled(copy, IsElementEnabled(element));
            SetElementExpanded(copy, IsElementExpanded(element));
            AddElement(copy);
            result = copy;
        }
        if (!result)
            return;
        q.SetFound();
        SetElementChanged(result, true);
        q.requestedPath.Back().name = newName;
        flags |= VECTOR_CHANGED;
    }

    void eGenericVector::Move(eScope& q)
    {
        int index = -1;
        if (!LocateAddressed(q, &index) || index < 0)
            return;
        size_t target;
        if (q.flagArgument)
        {
            if (size_t(index) + 1 >= elements.size())
                return;
            target = size_t(index) + 1;
        }
        else
        {
            if (index < 1)
                return;
            target = size_t(index) - 1;
        }
        std::swap(elements[size_t(index)], elements[target]);
        q.requestedPath.Back().index = int32_t(target);
        flags |= VECTOR_CHANGED;
        q.SetFound();
    }

    void eGenericVector::ListChoices(eScope& q)
    {
        int index = -1;
        if (!LocateAddressed(q, &index))
            return;
        if (index < 0 || (flags & VECTOR_ELEMENT_CHOICES))
        {
            if (q.textList)
            {
                GetElementChoices(*q.textList);
                if (flags & VECTOR_UNIQUE_NAMES)
                {
                    std::vector<std::string>& list = *q.textList;
                    list.erase(std::remove_if(list.begin(), list.end(),
                                              [this](const std::string& text) { return IndexOfName(text) >= 0; }),
                               list.end());
                }
            }
            q.SetFound();
            return;
        }
        q.currentPath.Push(q.requestedPath.Back().name, -1);
        if (eServer* element = elements[size_t(index)])
            element->Properties();
        q.currentPath.Pop();
    }

    void eGenericVector::CollectMarked(eScope& q, bool expanded)
    {
        if (!LocateAddressed(q, nullptr))
            return;
        const size_t count = elements.size();
        for (size_t i = 0; i < count; ++i)
        {
            eServer* element = elements[i];
            if (!element)
                continue;
            q.currentPath.Push(ElementName(element), int32_t(i));
            const bool marked = expanded ? IsElementExpanded(element) : !IsElementEnabled(element);
            if (marked && q.pathList)
                q.pathList->push_back(q.currentPath);
            if (IsVisited(element))
                element->Properties();
            q.currentPath.Pop();
        }
    }

    void eGenericVector::Properties()
    {
        if (eContext* c = CurrentContext())
            c->EndProperty();
        eScope* scope = CurrentScope();
        if (!scope || scope->Found())
            return;
        eScope& q = *scope;
        const uint32_t d = q.currentPath.Size();
        const size_t count = elements.size();

        switch (q.Code())
        {
        case OP_GET:
        case OP_SET:
        {
            if (d >= q.requestedPath.Size())
                return;
            const ePathItem& item = q.requestedPath[d];
            for (size_t i = 0; i < count; ++i)
            {
                eServer* element = elements[i];
                if (!element || !IsVisited(element))
                    continue;
                if (ElementName(element) != item.name || (item.index != -1 && item.index != int32_t(i)))
                    continue;
                VisitElement(q, i, -1);
                if (q.Found())
                {
                    SetElementChanged(element, true);
                    if (!IsElementChanged(element))
                        flags |= VECTOR_CHANGED;
                    return;
                }
            }
            return;
        }
        case OP_READ:
        {
            if (d + 1 != q.requestedPath.Size() || !q.reader)
                return;
            eServer* element = FindOrAddElement(q.requestedPath.Back().name, nullptr);
            if (!element)
                return;
            const std::string& label = q.reader->BlockLabel();
            if (label.find('#') != std::string::npos)
                SetElementEnabled(element, false);
            if (label.find('+') != std::string::npos)
                SetElementExpanded(element, true);
            element->Read(*q.reader);
            q.SetFound();
            return;
        }
        case OP_COLLECT:
            for (size_t i = 0; i < count; ++i)
                CollectOne(q, i);
            return;
        case OP_APPLY:
            for (size_t i = 0; i < count; ++i)
                if (elements[i] && IsVisited(elements[i]))
                    VisitElement(q, i, int32_t(i));
            flags |= VECTOR_CHANGED;
            return;
        case OP_WRITE:
        case OP_WRITE_GROUP & 0xFFFF:
            Write(q);
            return;
        case OP_CLEAR_CHANGED:
            flags &= ~uint32_t(VECTOR_CHANGED);
            for (size_t i = 0; i < count; ++i)
            {
                if (!elements[i])
                    continue;
                SetElementChanged(elements[i], false);
                if (IsVisited(elements[i]))
                    VisitElement(q, i, int32_t(i));
            }
            return;
        case OP_ELEMENT_ATTRIBUTES:
            ElementAttributesQuery(q);
            return;
        case OP_DELETE_ELEMENT:
        {
            int index = -1;
            if (!LocateAddressed(q, &index) || index < 0)
                return;
            DeleteElement(elements[size_t(index)]);
            elements.erase(elements.begin() + index);
            flags |= VECTOR_CHANGED;
            q.SetFound();
            return;
        }
        case OP_ADD_ELEMENT:
        {
            if (!LocateAddressed(q, nullptr) || d + 1 != q.requestedPath.Size())
                return;
            bool created = false;
            eServer* element = FindOrAddElement(q.requestedPath.Back().name, &created);
            if (!element || !created)
                return;
            SetElementChanged(element, true);
            q.requestedPath.Back().index = int32_t(elements.size() - 1);
            flags |= VECTOR_CHANGED;
            q.SetFound();
            return;
        }
        case OP_RENAME_ELEMENT:
            Rename(q);
            return;
        case OP_MOVE_ELEMENT:
            Move(q);
            return;
        case OP_SWITCH_ELEMENT:
        {
            int index = -1;
            if (!LocateAddressed(q, &index) || index < 0)
                return;
            SetElementEnabled(elements[size_t(index)], q.flagArgument);
            flags |= VECTOR_CHANGED;
            q.SetFound();
            return;
        }
        case OP_EXPAND_ELEMENT:
        {
            int index = -1;
            if (!LocateAddressed(q, &index) || index < 0)
                return;
            SetElementExpanded(elements[size_t(index)], q.flagArgument);
            q.SetFound();
            return;
        }
        case OP_LIST_CHOICES:
            ListChoices(q);
            return;
        case OP_LIST_CHILDREN:
        {
            if (!LocateAddressed(q, nullptr) || !q.pathList)
                return;
            eParameterPath base = q.requestedPath;
            base.Truncate(d);
            for (size_t i = 0; i < count; ++i)
            {
                if (!elements[i])
                    continue;
                eParameterPath path = base;
                path.Push(ElementName(elements[i]), int32_t(i));
                path.flags &= ~uint32_t(eParameterPath::PATH_TRAILING);
                if (flags & VECTOR_CAN_SWITCH)
                    path.flags |= eParameterPath::PATH_SWITCHABLE;
                else
                    path.flags &= ~uint32_t(eParameterPath::PATH_SWITCHABLE);
                q.pathList->push_back(std::move(path));
            }
            return;
        }
        case OP_EXPAND_ALL:
            if (!LocateAddressed(q, nullptr))
                return;
            for (size_t i = 0; i < count; ++i)
            {
                eServer* element = elements[i];
                if (!element)
                    continue;
                q.currentPath.Push(ElementName(element), int32_t(i));
                SetElementExpanded(element, q.flagArgument);
                element->Properties();
                q.currentPath.Pop();
            }
            return;
        case OP_COLLECT_DISABLED:
            CollectMarked(q, false);
            return;
        case OP_COLLECT_EXPANDED:
            CollectMarked(q, true);
            return;
        default:
            return;
        }
    }
}
