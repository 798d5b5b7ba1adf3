#pragma once
// Text measuring and layout for the first GUI layer. Until real fonts arrive, every style lays out
// with a fixed advance and line height taken from its size tag "s(N)" (12 when it names none):
// advance N / 2 + 1, line height N + 4. Inline tags "<...>" take no room; "<<" is a literal '<'.
// Any thread; no shared state.

#include <cstdint>
#include <string>
#include <vector>

namespace GUI
{
    struct eTextMetrics
    {
        int32_t advance = 7;
        int32_t lineHeight = 16;
    };

    // The metrics of a style markup such as "<s(8)e(shadow)>"; null or empty is the default style.
    eTextMetrics StyleMetrics(const char* style);

    // One entry of a laid-out text: a pen position before character `index` (and one more at the
    // end with the text's length), or the character that follows it.
    struct eLayoutItem
    {
        enum eKind : uint8_t
        {
            PEN = 0,
            CHARACTER = 1,
        };
        eKind kind = PEN;
        int32_t index = 0;
        int32_t x = 0;
    };

    // Items of the text's first line in order; characters of inline tags produce none.
    std::vector<eLayoutItem> LayoutLine(const std::string& text, const eTextMetrics& metrics);
}

struct eTextSize
{
    int32_t width = 0;
    int32_t height = 0;
};

// The size of the laid-out text: its widest line by the number of lines.
eTextSize MeasureText(const std::string& text, const char* style);
int32_t TextLineHeight(const char* style);
// Shortens the text in place so that it fits the width, ending it with the ellipsis (".." when
// null) unless the mode is -1, 0 or 2; 1 when it changed the text. A text that fits, and one where
// not even the ellipsis fits, is left as it was.
int32_t FitTextToWidth(std::string& text, int32_t width, const char* style, int32_t mode, const char* ellipsis);
