#include "base/engine_init_text.h"

#include "text/unicode_utils.h"

#include <cctype>

namespace Core
{
    bool SplitFirst(const std::string& text, std::string& first, std::string& rest, char separator)
    {
        size_t at = text.find(separator);
        if (at == std::string::npos)
        {
            first = text;
            return false;
        }
        first = text.substr(0, at);
        rest = text.substr(at + 1);
        return true;
    }

    bool IsIdentifier(const char* text)
    {
        if (!text || !(std::isalpha(static_cast<unsigned char>(*text)) || *text == '_'))
            return false;
        for (const char* c = text + 1; *c; ++c)
            if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '_'))
                return false;
        return true;
    }

    bool IsDigits(const char* text)
    {
        if (!text || !*text)
            return false;
        for (const char* c = text; *c; ++c)
            if (*c < '0' || *c > '9')
                return false;
        return true;
    }

    bool IsVersionDigits(const char* text)
    {
        if (!text || !*text)
            return false;
        for (const char* c = text; *c; ++c)
            if ((*c < '0' || *c > '9') && *c != '.')
                return false;
        return true;
    }

    void ToUpperUtf8(std::string& text)
    {
        if (!text.empty())
            UpperUtf8InPlace(text);
    }

    void ToLowerUtf8(std::string& text)
    {
        if (!text.empty())
            LowerUtf8InPlace(text);
    }

    std::string EscapeText(const std::string& text, eEscapeDirection direction)
    {
        std::string out;
        out.reserve(text.size() + text.size() / 8);
        if (direction == eEscapeDirection::Escape)
        {
            for (char c : text)
            {
                switch (c)
                {
                case '\\': out += "\\\\"; break;
                case '"': out += "\\\""; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: out += c; break;
                }
            }
            return out;
        }
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] != '\\' || i + 1 == text.size())
            {
                out += text[i];
                continue;
            }
            char next = text[i + 1];
            switch (next)
            {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default:
                out += '\\';
                out += next;
                break;
            }
            ++i;
        }
        return out;
    }
}
