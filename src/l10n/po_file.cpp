#include "l10n/po_file.h"

#include "text/unicode_utils.h"

#include <map>
#include <vector>

namespace Text
{
    namespace
    {
        namespace PoFileDetail
        {
            enum class eKind { e_string, e_comment, e_keyword };

            struct eToken
            {
                eKind kind;
                std::string text;
                int line;
                std::shared_ptr<Details::ePoComment> comment;
            };

            bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

            bool IsKeywordByte(char c)
            {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '[' || c == ']';
            }

            std::vector<eToken> Lex(std::string_view text)
            {
                std::vector<eToken> tokens;
                int line = 1;
                size_t i = 0;
                while (i < text.size())
                {
                    char c = text[i];
                    if (c == '"' || c == '\'')
                    {
                        char quote = c;
                        eToken token{eKind::e_string, {}, line, nullptr};
                        ++i;
                        while (i < text.size() && text[i] != quote)
                        {
                            char b = text[i++];
                            if (b == '\n')
                                ++line;
                            if (b == '\\' && i < text.size())
                            {
                                char e = text[i++];
                                if (e == '\n')
                                    ++line;
                                b = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                            }
                            token.text.push_back(b);
                        }
                        ++i;  // the closing quote (an unterminated string runs to the end)
                        tokens.push_back(std::move(token));
                    }
                    else if (c == '#')
                    {
                        eToken token{eKind::e_comment, {}, line, nullptr};
                        ++i;
                        while (i < text.size() && text[i] != '\n')
                        {
                            if (text[i] != '\r')
                                token.text.push_back(text[i]);
                            ++i;
                        }
                        tokens.push_back(std::move(token));
                    }
                    else if (IsSpace(c))
                    {
                        if (c == '\n')
                            ++line;
                        ++i;
                    }
                    else
                    {
                        eToken token{eKind::e_keyword, {}, line, nullptr};
                        // Any other byte starts a keyword; it goes on while keyword bytes follow.
                        token.text.push_back(c);
                        ++i;
                        while (i < text.size() && IsKeywordByte(text[i]))
                            token.text.push_back(text[i++]);
                        tokens.push_back(std::move(token));
                    }
                }
                return tokens;
            }

            // Adjacent strings are one string; adjacent comments one comment (lines joined by LF).
            std::vector<eToken> Join(std::vector<eToken> tokens)
            {
                std::vector<eToken> joined;
                for (eToken& token : tokens)
                {
                    if (!joined.empty() && joined.back().kind == token.kind && token.kind != eKind::e_keyword)
                    {
                        if (token.kind == eKind::e_comment)
                            joined.back().text.push_back('\n');
                        joined.back().text += token.text;
                        continue;
                    }
                    joined.push_back(std::move(token));
                }
                for (eToken& token : joined)
                    if (token.kind == eKind::e_comment)
                        token.comment = Details::ePoComment::Parse(token.text);
                return joined;
            }

            struct eRecord
            {
                std::string context, untranslated, plural, translation;
                std::shared_ptr<Details::ePoComment> comment;
                int line = 0;
            };

            std::string CharsetOf(std::string_view text)
            {
                size_t start = 0;
                while (start <= text.size())
                {
                    size_t end = text.find('\n', start);
                    if (end == std::string_view::npos)
                        end = text.size();
                    std::string_view line = text.substr(start, end - start);
                    start = end + 1;
                    if (line.empty() || line.find("Content-Type") == std::string_view::npos)
                        continue;
                    size_t at = line.find("charset=");
                    if (at == std::string_view::npos)
                        return {};
                    std::string_view rest = line.substr(at + 8);
                    return std::string(rest.substr(0, rest.find_first_of("\\\"")));
                }
                return "UTF-8";
            }

            bool ContainsAny(const std::string& text, std::initializer_list<const char*> needles)
            {
                for (const char* needle : needles)
                    if (text.find(needle) != std::string::npos)
                        return true;
                return false;
            }
        }
    }

    std::shared_ptr<Details::ePoComment> Details::ePoComment::Parse(std::string_view text)
    {
        auto comment = std::make_shared<ePoComment>();
        size_t start = 0;
        while (start <= text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            std::string* target = &comment->translator;
            if (!line.empty())
                switch (line[0])
                {
                case '.': target = &comment->extracted; line.remove_prefix(1); break;
                case ':': target = &comment->references; line.remove_prefix(1); break;
                case ',': target = &comment->flags; line.remove_prefix(1); break;
                case '|': target = &comment->previous; line.remove_prefix(1); break;
                default: break;
                }
            while (!line.empty() && PoFileDetail::IsSpace(line.front()))
                line.remove_prefix(1);
            if (target == &comment->references)
                while (!line.empty() && PoFileDetail::IsSpace(line.back()))
                    line.remove_suffix(1);
            if (!target->empty())
                target->push_back('\n');
            target->append(line);
        }
        return comment;
    }

    void ePoFile::Parse(std::string_view bytes, const std::string& source, eLocalizationTable& table)
    {
        using namespace PoFileDetail;
        if (bytes.size() > 2 && bytes[0] == '\xEF' && bytes[1] == '\xBB')
            bytes.remove_prefix(3);
        std::string text(bytes);
        std::string charset = CharsetOf(text);
        // A header that names no charset is taken as UTF-8, the form every tool writes.
        if (charset != "UTF-8" && !charset.empty())
        {
            std::string converted;
            ConvertCharset(text, charset.c_str(), converted, "UTF-8");
            text.swap(converted);
        }

        std::vector<eToken> tokens = Join(Lex(text));
        std::vector<eRecord> records;
        std::string pendingContext;
        std::shared_ptr<Details::ePoComment> pendingComment;
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            const eToken& token = tokens[i];
            if (token.kind != eKind::e_keyword)
                continue;
            std::shared_ptr<Details::ePoComment> comment =
                i > 0 && tokens[i - 1].kind == eKind::e_comment ? tokens[i - 1].comment : nullptr;
            std::string value = i + 1 < tokens.size() && tokens[i + 1].kind == eKind::e_string ? tokens[i + 1].text : "";
            if (token.text == "msgctxt")
            {
                pendingContext = value;
                pendingComment = comment;
            }
            else if (token.text == "msgid")
            {
                eRecord record;
                record.context = pendingContext;
                record.untranslated = value;
                record.comment = pendingComment ? pendingComment : comment;
                record.line = token.line;
                records.push_back(std::move(record));
                pendingContext.clear();
                pendingComment = nullptr;
            }
            else if ((token.text == "msgid_plural" || token.text == "msgstr") && !records.empty())
            {
                eRecord& record = records.back();
                if (token.text == "msgid_plural")
                    record.plural = value;
                else
                    record.translation += value;
                if (!record.comment)
                    record.comment = comment;
                pendingContext.clear();
                pendingComment = nullptr;
            }
        }

        for (const eRecord& record : records)
        {
            if (record.context.empty())
                continue;
            if (record.comment && record.comment->flags.find("fuzzy") != std::string::npos)
                continue;
            eTag tag(record.context);
            if (table.Find(tag))
                continue;
            eLocalizationEntry entry;
            entry.key = record.context;
            entry.text = eUnicodeString(record.translation.empty() ? record.untranslated : record.translation);
            entry.source = source;
            entry.line = record.line;
            table.Insert(tag, std::move(entry));
        }
    }

    bool ePoFile::Load(const eResourceName& name, eLocalizationTable& table)
    {
        std::string bytes;
        if (!ReadResourceBytes(name, bytes))
            return false;
        Parse(bytes, name.Path(), table);
        return true;
    }

    std::string ePoFile::Quoted(std::string_view text)
    {
        std::string out = "\"";
        for (char c : text)
            switch (c)
            {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out.push_back(c);
            }
        out.push_back('"');
        return out;
    }

    std::string ePoFile::TemplateText(const eLocalizationTable& table, const std::string& fileTitle) const
    {
        std::map<eTag, const eLocalizationEntry*> ordered;
        for (const auto& [tag, entry] : table)
            ordered.emplace(tag, &entry);

        std::string out;
        out += "#, fuzzy\n";
        out += "msgid \"\"\n";
        out += "msgstr \"\"\n";
        out += "\"Project-Id-Version: Kolvarn (" + fileTitle + ")\\n\"\n";
        out += "\"POT-Creation-Date: \\n\"\n";
        out += "\"PO-Revision-Date: \\n\"\n";
        out += "\"Last-Translator: \\n\"\n";
        out += "\"Language-Team: \\n\"\n";
        out += "\"Language: " + languageCode + "\\n\"\n";
        out += "\"MIME-Version: 1.0\\n\"\n";
        out += "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
        out += "\"Content-Transfer-Encoding: 8bit\\n\"\n";
        out += "\"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\\n\"\n";
        for (const auto& [tag, entry] : ordered)
        {
            std::string_view key = tag.View();
            if (!keyPrefix.empty() && key.compare(0, keyPrefix.size(), keyPrefix) != 0)
                continue;
            // Copy: the conversion buffer of the stored text is not touched.
            std::string text = eUnicodeString(entry->text).Utf8();
            out += "\n";
            if (PoFileDetail::ContainsAny(text, {"%s", "%d", "%f", "%x"}))
                out += "#, c-format\n";
            if (text.find("%1%") != std::string::npos)
                out += "#, boost-format\n";
            out += "msgctxt " + Quoted(key) + "\n";
            out += "msgid " + Quoted(text) + "\n";
            out += "msgstr \"\"\n";
        }
        return out;
    }

    void ePoFile::Save(const eResourceName& name, const eLocalizationTable& table)
    {
        WriteResourceBytes(name, TemplateText(table, name.Part(eResourceName::Title).Path()));
    }
}
