#include "text/text_utils.h"

#include "text/conversions.h"
#include "text/format.h"
#include "text/tag.h"
#include "text/translator.h"
#include "text/unicode_string.h"

#include <cctype>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
    const std::pair<std::string, std::string> kTextUtilsEntities[4] = {
        {"\"", "&quot;"}, {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}};

    const Text::eLookupTranslator<std::string>& TextUtilsForward()
    {
        static const Text::eLookupTranslator<std::string> translator(kTextUtilsEntities, false);
        return translator;
    }

    const Text::eLookupTranslator<std::string>& TextUtilsBackward()
    {
        static const Text::eLookupTranslator<std::string> translator(kTextUtilsEntities, true);
        return translator;
    }

    const Text::eLookupTranslator<eUnicodeString>& TextUtilsForwardUnicode()
    {
        static const Text::eLookupTranslator<eUnicodeString> translator = [] {
            const std::pair<eUnicodeString, eUnicodeString> table[4] = {
                {eUnicodeString("\""), eUnicodeString("&quot;")},
                {eUnicodeString("&"), eUnicodeString("&amp;")},
                {eUnicodeString("<"), eUnicodeString("&lt;")},
                {eUnicodeString(">"), eUnicodeString("&gt;")}};
            Text::eLookupTranslator<eUnicodeString> t;
            t.Fill(table, 4, false);
            return t;
        }();
        return translator;
    }
}

std::string SizeText(uint64_t bytes, int unit)
{
    float size = float(bytes);
    if (unit == 0)
    {
        if (bytes > 1073741824ull)
            unit = 3;
        else if (bytes > 1048576ull)
            unit = 2;
        else if (bytes > 1024ull)
            unit = 1;
        else
            return eFormat("%d b").Arg(int32_t(bytes)).Text();
    }
    if (unit == 1)
        return eFormat("%.2f kb").Arg(size / 1024.f).Text();
    if (unit == 3)
        return eFormat("%.2f Gb").Arg(size / 1073741824.f).Text();
    return eFormat("%.2f Mb").Arg(size / 1048576.f).Text();
}

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement)
{
    if (pattern.empty())
        return text;
    std::string out = text;
    size_t pos = 0;
    while ((pos = out.find(pattern, pos)) != std::string::npos)
    {
        out.replace(pos, pattern.size(), replacement);
        pos += replacement.size();
    }
    return out;
}

void TrimLeft(std::string& text)
{
    size_t n = 0;
    while (n < text.size() && std::isspace(static_cast<unsigned char>(text[n])))
        ++n;
    text.erase(0, n);
}

void TrimRight(std::string& text)
{
    size_t n = text.size();
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1])))
        --n;
    text.resize(n);
}

std::vector<std::string> SplitText(const std::string& text, const char* separators)
{
    std::vector<std::string> out;
    eTokenCursor cursor(text.c_str(), separators);
    while (NextToken(cursor))
        out.push_back(cursor.token);
    return out;
}

eTags SplitToTags(const std::string& text, const char* separators)
{
    eTags out;
    eTokenCursor cursor(text.c_str(), separators);
    while (NextToken(cursor))
        out.Add(eTag(cursor.token));
    return out;
}

std::string JoinTexts(const std::vector<std::string>& items, const char* separator)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (i && separator)
            out += separator;
        out += items[i];
    }
    return out;
}

std::string JoinTexts(const eTags& items, const char* separator)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (i && separator)
            out += separator;
        out += items[i].c_str();
    }
    return out;
}

bool HasPrefix(const char* text, const char* prefix, size_t length)
{
    if (!text || !prefix)
        return false;
    if (length == 0)
        length = std::strlen(prefix);
    return std::strncmp(text, prefix, length) == 0 && std::strlen(text) >= std::min(length, std::strlen(prefix));
}

bool HasPrefix(const std::string& text, const std::string& prefix, size_t length)
{
    if (length == 0 || length > prefix.size())
        length = prefix.size();
    if (text.size() < length)
        return false;
    return text.compare(0, length, prefix, 0, length) == 0;
}

bool HasSuffix(const char* text, const char* suffix, size_t length)
{
    if (!text || !suffix)
        return false;
    return HasSuffix(std::string(text), std::string(suffix), length);
}

bool HasSuffix(const std::string& text, const std::string& suffix, size_t length)
{
    if (length == 0 || length > suffix.size())
        length = suffix.size();
    if (text.size() < length)
        return false;
    return text.compare(text.size() - length, length, suffix, 0, length) == 0;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool TextStartsWith(const std::string& text, const std::string& prefix)
{
    return eUnicodeString(text).StartsWith(eUnicodeString(prefix));
}

bool TextEndsWith(const std::string& text, const std::string& suffix)
{
    return eUnicodeString(text).EndsWith(eUnicodeString(suffix));
}

bool TextContains(const std::string& text, const std::string& part)
{
    return eUnicodeString(text).IndexOf(eUnicodeString(part)) >= 0;
}

bool ContainsSubstring(const char* text, const char* part)
{
    return text && part && std::strstr(text, part) != nullptr;
}

bool ContainsSubstring(const char* text, const std::string& part)
{
    return ContainsSubstring(text, part.c_str());
}

std::string StripTags(const std::string& text)
{
    std::string out = text;
    for (;;)
    {
        size_t lt = out.find('<');
        if (lt == std::string::npos)
            break;
        size_t gt = out.find('>', lt);
        if (gt == std::string::npos)
            break;
        out.erase(lt, gt - lt + 1);
    }
    return out;
}

std::string RemoveUrls(const std::string& text)
{
    std::string out = text;
    for (;;)
    {
        if (out.size() < 4)
            break;
        size_t start = out.find("http");
        if (start == std::string::npos)
            break;
        size_t blank = out.find(' ', start);
        if (blank == std::string::npos)
            break;
        out.erase(start, blank - start + 1);
    }
    return out;
}

std::string StripMarkupTags(const std::string& text, bool escape)
{
    // One pass: a tag is a '<' with at least two more characters after it, up to the first '>'
    // from the second of them on; the first '<' that opens no tag ends the removal.
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (;;)
    {
        size_t lt = text.find('<', at);
        if (lt == std::string::npos || lt + 2 >= text.size())
            break;
        size_t gt = text.find('>', lt + 2);
        if (gt == std::string::npos)
            break;
        out.append(text, at, lt - at);
        at = gt + 1;
    }
    out.append(text, at, std::string::npos);
    if (escape)
        return TranslateCharSequences(out);
    std::string rest;
    rest.reserve(out.size());
    for (char c : out)
        if (c != '<' && c != '>')
            rest += c;
    return rest;
}

void StripMarkupTags(eUnicodeString& text)
{
    const int32_t length = text.Length();
    eUnicodeString out;
    int32_t at = 0;
    for (;;)
    {
        int32_t lt = text.IndexOf(u'<', at);
        if (lt < 0 || lt + 2 >= length)
            break;
        int32_t gt = text.IndexOf(u'>', lt + 2);
        if (gt < 0)
            break;
        out.Append(text.Substring(at, lt - at));
        at = gt + 1;
    }
    if (at == 0)
        return;
    out.Append(text.Substring(at, length - at));
    text = out;
}

std::string TranslateCharSequences(const std::string& text)
{
    return TextUtilsForward().Translate(text);
}

eUnicodeString TranslateCharSequences(const eUnicodeString& text)
{
    return TextUtilsForwardUnicode().Translate(text);
}

std::string TranslateCharSequencesBack(const std::string& text)
{
    return TextUtilsBackward().Translate(text);
}
