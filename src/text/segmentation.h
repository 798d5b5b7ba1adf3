#pragma once
// Cuts an eUnicodeString at ICU's word or line boundaries (English rules) for measuring and
// wrapping. Markup tags ("<...>", a doubled '<' is a literal) come out as pieces of their own, and
// so does every line-break character, so that a wrapper never splits a tag or misses a line end.
#include "text/unicode_string.h"

#include <vector>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

struct TextSegment
{
    enum Kind : int32_t { e_text = 0, e_tag = 1, e_lineBreak = 2 };

    int32_t ruleStatus = 0; // ICU's rule status of the boundary that ends the piece's segment
    int32_t kind = e_text;
    eUnicodeString text;
};

void SegmentWords(const eUnicodeString& text, std::vector<TextSegment>& result);
void SegmentLines(const eUnicodeString& text, std::vector<TextSegment>& result);
void SegmentText(const eUnicodeString& text, icu::BreakIterator& iterator, std::vector<TextSegment>& result);
