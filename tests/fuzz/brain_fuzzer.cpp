// A brain's block from hostile text, as a save or a mod gives it: settings, constants, the state
// name, the order stack and the loaded order, run-time positions and the reflected properties. The
// reader runs in exception mode: a data error is an accepted ending. Whatever was read must
// restore, step and write, and what it writes must read back into a brain that writes the same; a
// fatal report, a crash, undefined arithmetic, a hang or unbounded memory is a finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "actor/brain/brain.h"
#include "actor/order/order.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "fuzz_support.h"
#include "io/stream.h"

namespace
{
    Actor::eBrain* Read(const std::string& text, bool& refused)
    {
        auto* brain = eReferenced::New<Actor::eBrain>();
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(text);
            brain->Read(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
            refused = true;
        }
        return brain;
    }

    std::string Write(Actor::eBrain& brain)
    {
        SceneSaveFlags() = 303;
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            brain.Write(writer, nullptr);
            writer.Close();
        }
        SceneSaveFlags() = 0;
        return stream.Content();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        bool refused = false;
        Actor::eBrain* brain = Read(text, refused);
        if (!refused)
        {
            brain->AfterLoad();
            for (int32_t step = 0; step < 3; ++step)
            {
                Core::QuantControl().SetCounter(Core::QuantControl().Counter() + 10);
                brain->Refresh();
                brain->Quant();
            }
            const std::string written = Write(*brain);
            bool again = false;
            Actor::eBrain* copy = Read(written, again);
            KV_FUZZ_CHECK(!again);
            copy->AfterLoad();
            KV_FUZZ_CHECK(Write(*copy) == written);
            copy->Release();
        }
        brain->Release();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
