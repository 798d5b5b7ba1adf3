// Actor state machine definitions (the "Fsm" block and the ".fsm" files it extends) on hostile
// bytes, as mods bring them: read in the reader's exception mode; a definition that reads is
// copied for an actor, started and driven for a few dozen quants by requests of every kind, drops,
// chains, subsets and waits chosen from the input, and its saved state must read back into a fresh
// copy and write the same bytes again. A malformed definition is a data error; a fatal report, a
// crash, undefined arithmetic, a hang, unbounded memory or a saved state that does not read back
// is a finding.
//
// A third part is a save's run-time state from outside, read into the started copy before the
// drive: refused as a data error, or taken and driven on like any other state.
//
// Input: the first byte seeds the choices of the drive; the rest is cut at NUL bytes into the block
// text, "/fuzz/extra.fsm" (which the block may name in an {Extension ...}) and the saved state.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "actor/fsm/fsm.h"
#include "actor/fsm/stand_in_handlers.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "fuzz_support.h"
#include "io/stream.h"

namespace
{
    // The soldier's handler needs a whole actor; definitions naming it read here against one that
    // records the machine's calls.
    Actor::Fsm::eHandlerRecord humanRecord("human", []() -> Actor::Fsm::eHandler* { return new Actor::Fsm::eRecordingHandler; });

    class eOwner : public Actor::Fsm::eOwner
    {
    public:
        void OnFsmNotify(int32_t) override { ++notified; }
        std::string FsmTraceName() const override { return "fuzz"; }
        int notified = 0;
    };

    std::string Saved(const Actor::eFsm& machine)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            machine.WriteState(writer);
            writer.Close();
        }
        return out.Content();
    }

    void CheckSavedState(Actor::eFsm& prototype, const Actor::eFsm& machine)
    {
        const std::string saved = Saved(machine);
        auto* loaded = static_cast<Actor::eFsm*>(prototype.Instantiate(2));
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(saved);
            loaded->ReadState(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            std::fprintf(stderr, "saved state does not read back: %s\n%s\n", error.what(), saved.c_str());
            KV_FUZZ_CHECK(!"a saved state reads back");
        }
        KV_FUZZ_CHECK(Saved(*loaded) == saved);
        loaded->Release();
    }

    void Drive(Actor::eFsm& prototype, uint8_t seed, std::string_view savedState)
    {
        namespace Fsm = Actor::Fsm;
        auto* machine = static_cast<Actor::eFsm*>(prototype.Instantiate(2));
        eOwner owner;
        machine->SetActor(&owner);
        if (!savedState.empty())
        {
            const std::string before = Saved(*machine);
            bool taken = false;
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(std::string(savedState));
                machine->ReadState(reader);
                taken = true;
                reader.Close();
            }
            catch (const eSDLError&)
            {
                // A refused save leaves nothing half-taken.
                if (!taken)
                    KV_FUZZ_CHECK(Saved(*machine) == before);
            }
        }
        KvFuzz::eChoices choices(seed);
        const char* const chains[] = {"none", "mount", "fire"};
        const auto& requests = machine->Requests();
        const auto& subsets = machine->Subsets();
        for (int quant = 0; quant < 48; ++quant)
        {
            if (!requests.empty())
            {
                const eTag name = requests[choices.Next(static_cast<uint32_t>(requests.size()))].name;
                switch (choices.Next(6))
                {
                case 0:
                    machine->MakeRequest(name, static_cast<int32_t>(choices.Next(4)), "fuzz");
                    break;
                case 1:
                    machine->DropRequest(name);
                    break;
                default:
                    machine->Request(static_cast<int32_t>(choices.Next(4)), name, "fuzz",
                                     static_cast<int32_t>(choices.Next(3)), chains[choices.Next(3)]);
                }
            }
            switch (choices.Next(16))
            {
            case 0:
                if (!subsets.empty())
                    machine->SetSubset(subsets[choices.Next(static_cast<uint32_t>(subsets.size()))].name);
                break;
            case 1:
                machine->DropChain(chains[choices.Next(3)]);
                break;
            case 2:
                machine->DropAllRequests();
                break;
            case 3:
                machine->AddWait("anim");
                break;
            case 4:
                if (!machine->States().empty())
                    machine->SwitchState(machine->States()[choices.Next(static_cast<uint32_t>(machine->States().size()))].name);
                break;
            default:
                machine->RemoveWait("anim");
            }
            machine->Update();
            machine->RequestStatus("anim");
            machine->DescribeRequests();
        }
        CheckSavedState(prototype, *machine);
        machine->Release();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, 3);
        KvFuzz::PutFile("/fuzz/extra.fsm", parts.size() > 1 ? parts[1] : std::string_view());
        auto* prototype = eReferenced::New<Actor::eFsm>();
        bool read = false;
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(parts.empty() ? std::string() : std::string(parts[0]));
            prototype->Read(reader);
            reader.Close();
            read = true;
        }
        catch (const eSDLError&)
        {
        }
        if (read)
            Drive(*prototype, data[0], parts.size() > 2 ? parts[2] : std::string_view());
        prototype->Release();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
