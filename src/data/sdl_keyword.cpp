#include "data/sdl_keyword.h"

#include <cstring>

#include "text/text_utils.h"

eSDLKeyword::eSDLKeyword(eSDLKeyword*& head, const char* text, int32_t id)
{
    RegisterKeyword(this, head, text, id);
}

eSDLKeyword* RegisterKeyword(eSDLKeyword* record, eSDLKeyword*& head, const char* text, int32_t id)
{
    record->text = text;
    record->id = id;
    record->length = static_cast<uint32_t>(std::strlen(text));
    record->next = nullptr;
    if (head == nullptr)
    {
        head = record;
        return record;
    }
    eSDLKeyword* last = head;
    while (last->next != nullptr)
        last = last->next;
    last->next = record;
    return record;
}

int32_t FindKeywordId(const eSDLKeyword* head, const char* text, size_t length)
{
    if (text == nullptr)
        return 0;
    for (const eSDLKeyword* k = head; k != nullptr; k = k->next)
    {
        if (k->length != length)
            continue;
        const char* w = k->text;
        size_t i = 0;
        for (; i < length; ++i)
        {
            if (w[i] == 0 || AsciiLower(w[i]) != AsciiLower(text[i]))
                break;
        }
        if (i == length && w[i] == 0)
            return k->id;
    }
    return 0;
}

int32_t FindKeywordId(const eSDLKeyword* head, const char* text)
{
    return text == nullptr ? 0 : FindKeywordId(head, text, std::strlen(text));
}

const char* FindKeywordName(const eSDLKeyword* head, int32_t id)
{
    for (const eSDLKeyword* k = head; k != nullptr; k = k->next)
        if (k->id == id)
            return k->text;
    return nullptr;
}
