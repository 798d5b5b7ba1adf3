#include "l10n/sdl_file.h"

#include "core/debug_print.h"
#include "base/name_path.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/repository.h"

namespace Text
{
    namespace
    {
        namespace SdlFileDetail
        {
            void ReadBlocks(eSDLReader& reader, const std::string& prefix, eLocalizationTable& table, int32_t depth = 0)
            {
                // Every group name becomes part of the keys below it: a catalogue nested deeper than
                // any real one is refused before it exhausts the stack or builds huge keys.
                if (depth > eSDLReader::kMaxNesting)
                    reader.ReportError(__FILE__, __LINE__, "Groups nested too deep");
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    std::string name = reader.ReadString();
                    std::string key = prefix.empty() ? name : prefix + "/" + name;
                    if (reader.Peek(TOKEN_STRING))
                    {
                        int32_t line = reader.CurrentLine();
                        std::string text;
                        while (reader.Peek(TOKEN_STRING))
                            text += reader.ReadString();
                        eTag tag(key);
                        if (const eLocalizationEntry* stored = table.Find(tag))
                        {
                            DebugPrint("Warning: duplicating key %s (%s -> %s)", key.c_str(),
                                       eUnicodeString(stored->text).Utf8().c_str(), text.c_str());
                        }
                        else
                        {
                            eLocalizationEntry entry;
                            entry.key = key;
                            entry.text = eUnicodeString(text);
                            entry.source = reader.FileName().Path();
                            entry.line = line;
                            table.Insert(tag, std::move(entry));
                        }
                    }
                    else
                        ReadBlocks(reader, key, table, depth + 1);
                    reader.ReadBlockEnd();
                }
            }
        }
    }

    eSdlFile::eSdlFile()
        : rootFolder(InterfaceTextFolder())
    {
    }

    std::string eSdlFile::FilePrefix(const eResourceName& name) const
    {
        eResourceName folder = name.Part(eResourceName::Folder);
        folder.TrimRoot(rootFolder);
        std::string title = name.Part(eResourceName::Title).Path();
        std::string prefix = folder.Path();
        if (!title.empty() && title[0] == '#')
        {
            if (!prefix.empty() && prefix.back() == '/')
                prefix.pop_back();
            return prefix;
        }
        return prefix + title;
    }

    bool eSdlFile::Load(const eResourceName& name, eLocalizationTable& table)
    {
        if (!IO::Repository::Exists(name))
            return false;
        // Entries go to a table of their own first, so that a file that breaks off half-way
        // leaves nothing behind.
        eLocalizationTable loaded;
        for (const auto& [tag, entry] : table)
            loaded.Insert(tag, entry);
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenSigned(name, "tags");
            reader.SetCheckEnd(false);
            if (reader.Peek(TOKEN_STRING))
                reader.ReadString();
            SdlFileDetail::ReadBlocks(reader, FilePrefix(name), loaded);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            DebugPrint("%s", error.what());
            return false;
        }
        table = std::move(loaded);
        return true;
    }

    void eSdlFile::Save(const eResourceName& name, const eLocalizationTable& table)
    {
        eSDLWriter writer;
        if (!writer.Open(name))
            return;
        writer.BeginBlock().WriteWord("tags").NewLine();
        eNamePathWalker walker;
        for (const auto& [tag, entry] : table)
        {
            std::string key = tag.ToString();
            if (!keyPrefix.empty())
            {
                if (key.compare(0, keyPrefix.size(), keyPrefix) != 0)
                    continue;
                key.erase(0, keyPrefix.size());
            }
            size_t slash = key.rfind('/');
            std::string leaf = slash == std::string::npos ? key : key.substr(slash + 1);
            walker.target = eNamePath(slash == std::string::npos ? std::string_view() : std::string_view(key).substr(0, slash));
            while (!(walker.current == walker.target))
            {
                if (walker.IsPrefixOfTarget())
                    writer.BeginBlock().WriteString(walker.PushNextFromTarget()).NewLine();
                else
                {
                    walker.Pop();
                    writer.EndBlock().NewLine();
                }
            }
            writer.BeginBlock().WriteString(leaf).WriteString(eUnicodeString(entry.text).Utf8()).EndBlock().NewLine();
        }
        while (walker.Pop())
            writer.EndBlock().NewLine();
        writer.EndBlock().NewLine();
        writer.Close();
    }
}
