// Page scripts as a mod gives them: a script file read as outside data, then every event of the
// tag set the scripts select run on a page whose clock steps on, with its delays and effects fired.
//
// Input: the script text (signed "script").

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/sdl_reader.h"
#include "fuzz_support.h"
#include "gui/page_script.h"
#include "gui/page_script_handler.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        Script::eCore core;
        try
        {
            core.AddScriptText(text, true);
        }
        catch (const eSDLError&)
        {
            KV_FUZZ_CHECK(core.Scripts().empty());
            return;
        }
        for (const auto& script : core.Scripts())
        {
            Script::eFunctionTable* table = core.GetFunctionTable(script->selector);
            KV_FUZZ_CHECK(table->Width() <= 255 && table->Height() <= 256);
            int64_t now = 1;
            Script::eHandler handler(table, 0);
            handler.clock = [&now] { return now; };
            Script::eContext context;
            context.owner = &handler;
            for (int32_t column = 0; column < table->Width(); ++column)
            {
                Script::RunColumnIn(context, column);
                now += 700;
                handler.Update();
            }
            for (int step = 0; step < 8; ++step)
            {
                now += 60'000;
                handler.Update();
            }
            KV_FUZZ_CHECK(Script::CurrentContext() == nullptr);
        }
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 0, .run = &FuzzInput};
