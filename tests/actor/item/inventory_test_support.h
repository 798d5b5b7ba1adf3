#pragma once
// Item definitions for the inventory tests (rounds that stack, magazines that take them, a rifle,
// grenades, a helmet, a crate too big for small boxes) over a private resource tree, boxes read
// from inline text, and the console's warnings of a test.

#include <memory>
#include <string>
#include <vector>

#include "actor/item/holder.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_location.h"
#include "actor/item/inventory_item.h"
#include "base/console_writer.h"
#include "core/console_variable.h"
#include "data/sdl_reader.h"
#include "entity/command/command_encoding.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "io/stream.h"
#include "item_test_support.h"

namespace KvItemTest
{
    inline std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    class eInventoryFixture : public eDefinitionFixture
    {
    protected:
        void SetUp() override
        {
            Put("set/stuff/dummy_checker", R"({item {Tag "dummy"} {Inventory {Size 1 1}}})");
            Put("set/stuff/round.ammo", R"({item {Tag "stackable"} {Mass 0.01} {Inventory {Size 1 1} {Weight 0.5}}})");
            Put("set/stuff/mag.clip", R"({item {Mass 0.2} {Inventory {Size 1 2} {Weight 1}} {Filling "round" 30}})");
            Put("set/stuff/rifle.weapon", R"({weapon_throwing {Mass 4} {Inventory {Size 4 1} {Weight 4}} {Filling "mag" 1}})");
            Put("set/stuff/grenade.item", R"({item {Tag "throwable"} {Mass 0.6} {Inventory {Size 1 1} {Weight 0.6}}})");
            Put("set/stuff/helmet.gear", R"({item {Tag "armor"} {Mass 1.2} {Inventory {Size 2 2} {Weight 1.2}}})");
            Put("set/stuff/crate.big", R"({item {Inventory {Size 3 3} {Weight 1}}})");
            LoadAll();
            ASSERT_EQ(Errors(), "");
            Lines().clear();
            SetInt("con_warnings", 1);
            Console::SetInGameConsole([](int, const std::string& text) { Lines().push_back(text); });
            Entity::NetworkRole() = {};
        }
        void TearDown() override
        {
            Console::SetInGameConsole(nullptr);
            SetInt("con_warnings", 0);
            Entity::NetworkRole() = {};
            eDefinitionFixture::TearDown();
        }

        static void SetInt(const char* name, int32_t value)
        {
            if (Core::ConsoleVariable* variable = Core::ConsoleVariable::Find(name))
                *static_cast<int32_t*>(variable->Value()) = value;
        }
        static int Warned(const std::string& text)
        {
            int n = 0;
            for (const std::string& line : Lines())
                n += line.find(text) != std::string::npos ? 1 : 0;
            return n;
        }

        static eStuffObject Object(const char* tags, int32_t amount) { return eStuffObject(Find(tags), amount); }
        static Inventory::eItem* Item(const char* tags, int32_t amount) { return new Inventory::eItem(Object(tags, amount)); }

        // A box read from block text in the reader's exception mode; the error text, or empty.
        static std::string ReadBox(Inventory::eBox& box, const std::string& text)
        {
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(text);
                box.Read(reader);
                reader.ReadFileEnd();
                reader.Close();
                return "";
            }
            catch (const eSDLError& error)
            {
                return error.Message();
            }
        }

        // A box and the entity that owns it (locations need an owner).
        struct eBoxHolder
        {
            eBoxHolder() : box(eReferenced::New<Inventory::eBox>()), owner(eReferenced::New<eGameEntity>()) { box->owner = owner; }
            ~eBoxHolder()
            {
                box->Release();
                owner->Release();
            }
            Inventory::eBox* operator->() const { return box; }
            Inventory::eBox& operator*() const { return *box; }
            Inventory::eBox* box;
            eGameEntity* owner;
        };

        // "tags amount @x,y" of each item in list order.
        static std::string Layout(const Inventory::eBox& box)
        {
            std::string out;
            for (const Inventory::eItem* item : box.Items())
                out += (out.empty() ? "" : " | ") + item->StuffObject().Id() + " " + std::to_string(item->Amount()) + " @" +
                       std::to_string(item->Cell().x) + "," + std::to_string(item->Cell().y);
            return out;
        }
    };
}
