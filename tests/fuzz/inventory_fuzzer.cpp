// Inventories on hostile input, as a downloaded save, a mod and a peer bring them: an entity's
// inventory block (holders and a box with its items) read in the reader's exception mode, written
// and read back to the same layout, re-packed for a new item; then a location, a transfer, an
// arrangement and a kick as the master's commands carry them, decoded against that entity. A
// refused form is logged and changes nothing; a fatal report, a crash, undefined arithmetic, a hang,
// unbounded memory, overlapping items or a stack past its limit is a finding.
//
// Input: cut at NUL bytes into the inventory block, a location form, a transfer command payload,
// an arrangement payload and a kick payload.

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>

#include "actor/item/holder.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_location.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/extender.h"
#include "entity/game_entity.h"
#include "fuzz_support.h"
#include "io/stream.h"

namespace
{
    constexpr uint32_t kOwnerId = 77;

    void SetUp()
    {
        KvFuzz::PutFile("/set/stuff/dummy_checker", R"({item {Tag "dummy"} {Inventory {Size 1 1}}})", KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/set/stuff/round.ammo", R"({item {Tag "stackable"} {Inventory {Size 1 1} {Weight 0.5}}})", KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/set/stuff/mag.clip", R"({item {Inventory {Size 1 2}} {Filling "round" 30}})", KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/set/stuff/rifle.weapon", R"({weapon_throwing {Inventory {Size 4 1} {Weight 4}}})", KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/set/stuff/helmet.gear", R"({item {Tag "armor"} {Inventory {Size 2 2}}})", KvFuzz::eOrigin::Game);
        eStuffs::Load();
        // The registry's own storage goes with the static destructors; give the definitions back
        // before that, or the leak check at exit counts them.
        std::atexit([] { eStuffs::Clear(); });
        Inventory::InstallInventoryCommandHandlers();
    }

    std::string Layout(const Inventory::eBox& box)
    {
        std::string out;
        for (const Inventory::eItem* item : box.Items())
            out += item->StuffObject().Id() + " " + std::to_string(item->Amount()) + " " + std::to_string(item->Cell().x) + "," +
                   std::to_string(item->Cell().y) + ";";
        return out;
    }

    // No two items share a cell and no stack is over its limit (what a read box promises).
    void CheckBox(const Inventory::eBox& box)
    {
        for (const Inventory::eItem* item : box.Items())
        {
            KV_FUZZ_CHECK(box.IsValidCell(item->Cell()));
            KV_FUZZ_CHECK(item->Amount() >= 1 && item->Amount() <= box.StackLimit(item->Stuff()));
            KV_FUZZ_CHECK(box.ItemAt(item->Cell()) == item);
        }
    }

    bool ReadInventory(Inventory::eManager& manager, std::string_view text)
    {
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(std::string(text));
            manager.Read(reader);
            reader.Close();
            return true;
        }
        catch (const eSDLError&)
        {
            return false;
        }
    }

    std::string WriteBox(Inventory::eBox& box)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            box.Write(writer, nullptr);
            writer.Close();
        }
        return out.Content();
    }

    Entity::eCommand Command(uint16_t id, std::string_view bytes)
    {
        Entity::eCommand command;
        command.id = id;
        command.payload.assign(bytes.begin(), bytes.end());
        return command;
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const auto parts = KvFuzz::SplitParts(data, size, 5);
        auto* owner = eReferenced::New<eGameEntity>();
        owner->flags &= ~eEntity::RAW;
        owner->SetId(kOwnerId);
        Entity::RegisterEntity(owner, false);
        auto* manager = eReferenced::New<Inventory::eManager>();
        manager->owner = owner;
        const bool read = ReadInventory(*manager, parts[0]);
        owner->AddExtender(manager);
        Inventory::eBox* box = GetInventoryBox(owner);
        if (read && box)
        {
            CheckBox(*box);
            owner->DispatchToExtenders(Entity::EE_PLACED);
            const std::string layout = Layout(*box);
            const std::string written = WriteBox(*box);
            auto* again = eReferenced::New<Inventory::eBox>();
            again->width = box->width;
            again->height = box->height;
            again->weight = box->weight;
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(written);
                again->Read(reader);
                reader.Close();
            }
            KV_FUZZ_CHECK(Layout(*again) == layout);
            again->Release();

            Inventory::eItem probe(eStuffObject(eStuffs::FindByTags(eTags("rifle", ' '), false), 1));
            Inventory::eCell cell;
            if (box->FindFreeCell(probe, cell, true) > 0 && !Inventory::eBox::Plan().empty())
            {
                box->ApplyArrangement();
                CheckBox(*box);
            }
            Inventory::eBox::Plan().clear();
        }

        if (parts.size() > 1)
        {
            IO::eBufferStream in(parts[1].data(), parts[1].size());
            Inventory::eLocation location;
            if (location.Read(in))
            {
                location.ToString();
                location.IsBusy();
                location.IsEmpty();
            }
        }
        if (parts.size() > 2)
            Inventory::ExecuteTransferCommand(Command(16, parts[2]));
        if (parts.size() > 3 && box)
        {
            Inventory::ExecuteArrangeCommand(Command(22, parts[3]));
            CheckBox(*box);
        }
        if (parts.size() > 4)
            Inventory::ExecuteKickCommand(Command(19, parts[4]));

        GetInventoryManager(owner).StopAllOperations();
        Entity::UnregisterEntity(owner);
        owner->Release();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
