#include "text/segmentation.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace
{
    bool SegmentationIsLineBreak(char16_t c)
    {
        return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
    }

    void SegmentationEmitTag(const icu::UnicodeString& text, int32_t from, int32_t to, int32_t status,
                             std::vector<TextSegment>& result)
    {
        TextSegment piece;
        piece.ruleStatus = status;
        piece.kind = TextSegment::e_tag;
        if (to > from)
            piece.text.Icu().setTo(text, from, to - from);
        result.push_back(std::move(piece));
    }

    void SegmentationEmitText(const icu::UnicodeString& text, int32_t from, int32_t to, int32_t status,
                              std::vector<TextSegment>& result)
    {
        icu::UnicodeString pending;
        auto flush = [&] {
            if (pending.isEmpty())
                return;
            TextSegment piece;
            piece.ruleStatus = status;
            piece.kind = TextSegment::e_text;
            piece.text.Icu() = pending;
            result.push_back(std::move(piece));
            pending.remove();
        };
        for (int32_t i = from; i < to; ++i)
        {
            char16_t c = text.charAt(i);
            if (SegmentationIsLineBreak(c))
            {
                flush();
                TextSegment piece;
                piece.ruleStatus = status;
                piece.kind = TextSegment::e_lineBreak;
                piece.text.Icu().setTo(c);
                result.push_back(std::move(piece));
            }
            else
                pending.append(c);
        }
        flush();
    }

    int32_t SegmentationFind(const icu::UnicodeString& text, char16_t c, int32_t start, int32_t end)
    {
        return text.indexOf(c, start, end - start);
    }
}

void SegmentText(const eUnicodeString& source, icu::BreakIterator& iterator, std::vector<TextSegment>& result)
{
    result.clear();
    const icu::UnicodeString& text = source.Icu();
    if (text.isEmpty())
        return;
    iterator.setText(text);
    int32_t start = iterator.first();
    int32_t end = iterator.next();
    bool inTag = false;
    int32_t tagStart = 0;
    while (end != icu::BreakIterator::DONE)
    {
        int32_t status = iterator.getRuleStatus();
        int32_t lt = SegmentationFind(text, u'<', start, end);
        int32_t gt = SegmentationFind(text, u'>', start, end);
        if (!inTag)
        {
            if (lt >= 0 && !(lt + 1 < text.length() && text.charAt(lt + 1) == u'<'))
            {
                if (gt >= 0)
                {
                    SegmentationEmitTag(text, lt, gt + 1, status, result);
                    SegmentationEmitText(text, gt + 1, end, status, result);
                }
                else
                {
                    inTag = true;
                    tagStart = start;
                }
            }
            else if (end > start)
                SegmentationEmitText(text, start, end, status, result);
        }
        else if (gt >= 0)
        {
            SegmentationEmitTag(text, tagStart, gt + 1, status, result);
            SegmentationEmitText(text, gt + 1, end, status, result);
            inTag = false;
            tagStart = 0;
        }
        start = end;
        end = iterator.next();
    }
}

void SegmentWords(const eUnicodeString& text, std::vector<TextSegment>& result)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createWordInstance(icu::Locale::getEnglish(), status));
    result.clear();
    if (iterator)
        SegmentText(text, *iterator, result);
}

void SegmentLines(const eUnicodeString& text, std::vector<TextSegment>& result)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createLineInstance(icu::Locale::getEnglish(), status));
    result.clear();
    if (iterator)
        SegmentText(text, *iterator, result);
}
