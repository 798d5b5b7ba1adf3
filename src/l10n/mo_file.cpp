#include "l10n/mo_file.h"

#include "core/debug_print.h"
#include "text/unicode_utils.h"

#include <cstring>
#include <vector>

namespace Text
{
    namespace
    {
        namespace MoFileDetail
        {
            constexpr uint32_t kMagic = 0x950412de;

            uint32_t ReadU32(std::string_view bytes, size_t at)
            {
                auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
                return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            }

            bool Fail(std::string* error, const char* reason)
            {
                if (error)
                    *error = reason;
                return false;
            }

            std::string Converted(std::string_view text, const std::string& charset)
            {
                // A header that names no charset is taken as UTF-8, the form every tool writes.
                if (charset == "UTF-8" || charset.empty())
                    return std::string(text);
                std::string out;
                ConvertCharset(std::string(text), charset.c_str(), out, "UTF-8");
                return out;
            }
        }
    }

    bool eMoFile::Parse(std::string_view bytes, const std::string& source, eLocalizationTable& table, std::string* error)
    {
        using namespace MoFileDetail;
        if (bytes.size() < 28)
            return Fail(error, "Invalid file");
        if (ReadU32(bytes, 0) != kMagic)
            return Fail(error, "Invalid file");
        const uint64_t count = ReadU32(bytes, 8);
        const uint64_t originals = ReadU32(bytes, 12);
        const uint64_t translations = ReadU32(bytes, 16);
        const uint64_t hashCount = ReadU32(bytes, 20);
        const uint64_t hashOffset = ReadU32(bytes, 24);
        const uint64_t size = bytes.size();
        // Tables must lie inside the file before any of them is walked.
        if (originals + count * 8 > size || translations + count * 8 > size)
            return Fail(error, "string table beyond the end of the file");
        if (hashCount != 0 && hashOffset + hashCount * 4 > size)
            return Fail(error, "hash table beyond the end of the file");

        struct eString
        {
            uint64_t length, offset;
        };
        std::vector<eString> texts;
        texts.reserve(static_cast<size_t>(count));
        // Every translation is copied and converted: descriptors that all name one long string
        // would cost far more than the file is long, so the lengths may not sum beyond its size.
        uint64_t translatedBytes = 0;
        for (uint64_t table_ : {originals, translations})
            for (uint64_t i = 0; i < count; ++i)
            {
                eString s{ReadU32(bytes, table_ + i * 8), ReadU32(bytes, table_ + i * 8 + 4)};
                if (s.length != 0 && s.offset + s.length > size)
                    return Fail(error, "string beyond the end of the file");
                if (table_ == translations)
                {
                    texts.push_back(s);
                    translatedBytes += s.length;
                }
            }
        if (translatedBytes > size)
            return Fail(error, "translated strings longer together than the file");

        std::string charset;
        for (const eString& s : texts)
            if (s.length != 0)
            {
                std::string_view header = bytes.substr(s.offset, s.length);
                size_t at = header.find("charset=");
                if (at != std::string_view::npos)
                {
                    std::string_view rest = header.substr(at + 8);
                    charset = std::string(rest.substr(0, rest.find_first_of(" \r\n;")));
                }
                break;
            }

        eLocalizationTable loaded;
        for (const eString& s : texts)
        {
            if (s.length == 0)
                continue;
            std::string_view text = bytes.substr(s.offset, s.length);
            size_t separator = text.find('\x04');
            if (separator == std::string_view::npos)
                continue;
            std::string_view key = text.substr(0, separator);
            key = key.substr(0, key.find('\0'));
            std::string_view value = text.substr(separator + 1);
            value = value.substr(0, value.find('\0'));
            std::string keyUtf8 = Converted(key, charset);
            if (keyUtf8.empty())
                continue;
            eLocalizationEntry entry;
            entry.key = keyUtf8;
            entry.text = eUnicodeString(Converted(value, charset));
            entry.source = source;
            entry.line = 0;
            loaded.InsertOrReplace(eTag(keyUtf8), std::move(entry));
        }
        for (const auto& [tag, entry] : loaded)
            table.InsertOrReplace(tag, entry);
        return true;
    }

    bool eMoFile::Load(const eResourceName& name, eLocalizationTable& table)
    {
        std::string bytes;
        if (!ReadResourceBytes(name, bytes))
            return false;
        std::string error;
        if (!Parse(bytes, name.Path(), table, &error))
        {
            DebugPrint("%s: %s", name.c_str(), error.c_str());
            return false;
        }
        return true;
    }
}
