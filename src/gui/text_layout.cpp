#include "gui/text_layout.h"

#include "base/debug_stack.h"

#include <algorithm>
#include <cstring>

namespace GUI
{
    namespace
    {
        // Sizes beyond this are a typo in a style, not a font anyone can show.
        constexpr int32_t kMaxSize = 512;
        constexpr int32_t kDefaultSize = 12;
    }

    eTextMetrics StyleMetrics(const char* style)
    {
        int32_t size = kDefaultSize;
        if (style)
            if (const char* at = std::strstr(style, "s("))
            {
                int32_t value = 0;
                bool digits = false;
                for (const char* c = at + 2; *c >= '0' && *c <= '9'; ++c)
                {
                    value = std::min(kMaxSize, value * 10 + (*c - '0'));
                    digits = true;
                }
                if (digits && value > 0)
                    size = value;
            }
        return {size / 2 + 1, size + 4};
    }

    std::vector<eLayoutItem> LayoutLine(const std::string& text, const eTextMetrics& metrics)
    {
        std::vector<eLayoutItem> items;
        int32_t x = 0;
        size_t i = 0;
        for (; i < text.size() && text[i] != '\n'; ++i)
        {
            if (text[i] == '<')
            {
                if (i + 1 < text.size() && text[i + 1] == '<')
                {
                    items.push_back({eLayoutItem::PEN, int32_t(i), x});
                    items.push_back({eLayoutItem::CHARACTER, int32_t(i), x});
                    x += metrics.advance;
                    ++i;
                    continue;
                }
                const size_t close = text.find('>', i);
                if (close != std::string::npos)
                {
                    i = close;
                    continue;
                }
            }
            items.push_back({eLayoutItem::PEN, int32_t(i), x});
            items.push_back({eLayoutItem::CHARACTER, int32_t(i), x});
            x += metrics.advance;
        }
        items.push_back({eLayoutItem::PEN, int32_t(i), x});
        return items;
    }
}

eTextSize MeasureText(const std::string& text, const char* style)
{
    Core::eScope scope("text:size");
    const GUI::eTextMetrics metrics = GUI::StyleMetrics(style);
    eTextSize size;
    size_t at = 0;
    for (;;)
    {
        const std::vector<GUI::eLayoutItem> line = GUI::LayoutLine(text.substr(at), metrics);
        size.width = std::max(size.width, line.back().x);
        size.height += metrics.lineHeight;
        const size_t next = text.find('\n', at);
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return size;
}

int32_t TextLineHeight(const char* style)
{
    return GUI::StyleMetrics(style).lineHeight;
}

int32_t FitTextToWidth(std::string& text, int32_t width, const char* style, int32_t mode, const char* ellipsis)
{
    if (text.empty() || MeasureText(text, style).width <= width)
        return 0;
    const std::string tail = ellipsis ? ellipsis : "..";
    const int32_t limit = width - MeasureText(tail, style).width;
    int32_t n = -1;
    bool metCharacter = false;
    for (const GUI::eLayoutItem& item : GUI::LayoutLine(text, GUI::StyleMetrics(style)))
    {
        if (item.kind == GUI::eLayoutItem::CHARACTER)
        {
            metCharacter = true;
            continue;
        }
        if (item.x >= limit)
            break;
        n = item.index;
    }
    if (!metCharacter)
        return 0;
    std::string result = text.substr(0, size_t(std::max(n, 0)));
    if (mode != -1 && mode != 0 && mode != 2)
        result += tail;
    if (result == text)
        return 0;
    text = std::move(result);
    return 1;
}
