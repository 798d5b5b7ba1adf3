// The block text reader on hostile text, as mods, maps and downloaded descriptions reach it: the
// reader in exception mode with every control block live - includes (served from memory),
// defines with arguments, arithmetic, "(mod ...)" blocks - and a walk of typed reads chosen by
// the input. Every malformed text must end in the one typed data error, never in a crash, a
// fatal exit, a hang or unbounded memory.
//
// Input: the first byte selects the set-up (bit 0 stream instead of text, bit 1 signature
// "fuzz", bit 2 labelled blocks delivered, bit 3 the loading mode "fuzz" active); the rest is cut
// at NUL bytes into the main text and the files "/fuzz/a.inc", "/fuzz/b.inc", "/fuzz/c.inc".

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "fuzz_support.h"
#include "io/stream.h"
#include "text/color.h"

namespace
{
    eSDLKeyword* fuzzKeywords = nullptr;
    eSDLKeyword fuzzKeywordName(fuzzKeywords, "name", 1);
    eSDLKeyword fuzzKeywordValue(fuzzKeywords, "value", 2);
    eSDLKeyword fuzzKeywordItem(fuzzKeywords, "item", 3);

    const char* const kIncludeNames[] = {"/fuzz/a.inc", "/fuzz/b.inc", "/fuzz/c.inc"};

    void WalkReader(eSDLReader& reader, KvFuzz::eChoices& choices)
    {
        for (int step = 0; step < 4000; ++step)
        {
            switch (choices.Next(16))
            {
            case 0: reader.ReadString(); break;
            case 1: reader.ReadNumber(); break;
            case 2: reader.ReadInteger(); break;
            case 3: reader.ReadInt64(); break;
            case 4: reader.ReadBool(); break;
            case 5: reader.ReadIdentifier(choices.Next(2) == 0); break;
            case 6: reader.SkipBlock(choices.Next(2) == 0); break;
            case 7: reader.Peek(TOKEN_BLOCK_START); break;
            case 8: reader.ReadKeywordBlock(0); break;
            case 9: reader.ReadKeyword(); break;
            case 10:
            {
                float rows[12];
                reader.ReadTransform(rows);
                break;
            }
            case 11:
            {
                eRGBAColor colour;
                ReadColor(reader, colour);
                break;
            }
            case 12: reader.ReadResourceName(); break;
            case 13: reader.ReadBlockEnd(); break;
            case 14:
                reader.Fetch();
                reader.Unget();
                break;
            default: reader.Fetch(); break;
            }
            int32_t kind = reader.CurrentToken().kind;
            if (kind == TOKEN_END || kind == TOKEN_ERROR)
                break;
            reader.CurrentLine();
        }
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        KvFuzz::eByteCursor cursor(data, size);
        uint8_t setup = cursor.Byte();
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, 4);
        for (size_t i = 1; i < parts.size(); ++i)
            KvFuzz::PutFile(kIncludeNames[i - 1], parts[i]);

        eSDLReader::LoadingModes().clear();
        if ((setup & 8) != 0)
            eSDLReader::LoadingModes().push_back("fuzz");

        KvFuzz::eChoices choices(KvFuzz::HashBytes(data, size));
        std::string text(parts[0]);
        IO::eBufferStream stream(text.data(), text.size());
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            const char* signature = (setup & 2) != 0 ? "fuzz" : nullptr;
            if ((setup & 1) != 0)
                reader.OpenStream(stream, signature);
            else
                reader.OpenText(text, signature);
            reader.PushKeywords(fuzzKeywords);
            if ((setup & 4) != 0)
                reader.PushObjectRead(1);
            WalkReader(reader, choices);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            // The one expected way out; its parts must be readable.
            (void)error.what();
            (void)error.Line();
        }
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
