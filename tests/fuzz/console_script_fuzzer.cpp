// Console lines and exec scripts on hostile text: lines typed into the console (one context, so
// variables carry from line to line), then scripts run as start-up runs "startup.at" - two of the
// game's own folder that may exec each other (or themselves) and one from outside, which exec must
// refuse (its lines must not run) - and the completion of the first line. Besides the engine's atoms, "fz" reads its
// arguments as the kinds they show (integers, numbers, strings, identifiers, variables). An error of
// a line is a text in the context; a fatal report, a crash, undefined arithmetic, a hang (exec
// recursing without end), unbounded memory, or a script outside the game's folders that runs, is a
// finding.
//
// Input: cut at NUL bytes into the console lines, "/at/a.at" and "/at/b.at" (the game's own) and
// "/mods/c.at" (outside).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/active_template.h"
#include "fuzz_support.h"

namespace
{
    // The outside script's "fz" line names a word made from the input's hash, which the game's own
    // scripts of that input cannot contain: the lines "fz" ran that name it.
    std::string outsideWord;
    int outsideLines = 0;

    void FuzzAtom(ActiveTemplate::eArgs& args)
    {
        for (args.Next(); args.Kind() != ActiveTemplate::eArgs::END && args.Error().empty(); args.Next())
        {
            switch (args.Kind())
            {
            case ActiveTemplate::eArgs::INTEGER: (void)args.GetInt(); break;
            case ActiveTemplate::eArgs::FLOAT: (void)args.GetFloat(); break;
            case ActiveTemplate::eArgs::IDENTIFIER:
                if (args.Text() == outsideWord)
                    ++outsideLines;
                (void)args.GetIdent();
                break;
            case ActiveTemplate::eArgs::VARIABLE: (void)args.GetFloat(); (void)args.GetString(); break;
            default: (void)args.GetString(); break;
            }
        }
        (void)args.ExpectEnd();
    }
    const ActiveTemplate::eAtomRegistration fuzzAtom("fz", &FuzzAtom, "fz [values] - reads its arguments");

    void RunLines(std::string_view text)
    {
        ActiveTemplate::eContext context;
        size_t lines = 0;
        while (!text.empty() && lines++ < 256)
        {
            size_t end = text.find('\n');
            ActiveTemplate::Execute(context, std::string(text.substr(0, end)));
            (void)context.error;
            context.error.clear();
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 4);
        parts.resize(4);
        KvFuzz::PutFile("/at/a.at", parts[1], KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/at/b.at", parts[2], KvFuzz::eOrigin::Game);
        char word[24];
        std::snprintf(word, sizeof word, "w%016llx", static_cast<unsigned long long>(KvFuzz::HashBytes(data, size)));
        outsideWord = word;
        outsideLines = 0;
        KvFuzz::PutFile("/mods/c.at", "fz " + outsideWord + "\n" + std::string(parts[3]));

        RunLines(parts[0]);
        KV_FUZZ_CHECK(ActiveTemplate::ExecFile("a.at"));
        KV_FUZZ_CHECK(outsideLines == 0);

        ActiveTemplate::ePatternedText completion(std::string(parts[0].substr(0, parts[0].find('\n'))));
        ActiveTemplate::CollectCompletions(completion);
        (void)completion.Sorted();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
