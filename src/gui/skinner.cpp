#include "gui/skinner.h"

#include "base/app_events.h"
#include "data/registry.h"
#include "gui/dialog.h"
#include "gui/skins.h"

namespace GUI
{
    const eSkinValue& EmptySkinValue()
    {
        static const eSkinValue empty;
        return empty;
    }

    eSkinner::eSkinner() : skinIndex(GetCurrentSkin()) {}

    const eSkinValue& eSkinner::GetValue(const eDialog&, int32_t)
    {
        return EmptySkinValue();
    }

    eStaticSkinner::eStaticSkinner(eInit init) : initCallback(std::move(init))
    {
        Subscribe(Events::cmRegistryInit::kId);
    }

    void eStaticSkinner::OnEvent(eEvent& event)
    {
        if (event.id == Events::cmRegistryInit::kId)
            initialised = false;
    }

    void eStaticSkinner::EnsureInitialised()
    {
        if (initialised)
            return;
        initialised = true;
        if (initCallback)
            initCallback(*this);
    }

    const eSkinValue& eStaticSkinner::ValueAt(int32_t skin, int32_t key)
    {
        EnsureInitialised();
        if (skin < 0 || key < 0 || size_t(skin) >= values.size() || size_t(key) >= values[size_t(skin)].size())
            return EmptySkinValue();
        return values[size_t(skin)][size_t(key)];
    }

    const eSkinValue& eStaticSkinner::GetValue(const eDialog& dialog, int32_t key)
    {
        return ValueAt(dialog.skinIndex, key);
    }

    void eStaticSkinner::AddEntry(eReader reader, int32_t key, const std::string& path)
    {
        if (key < 0 || key > kMaxKey)
            return;
        eRegistryNode* skins = eRegistry::Root().FindChild(GetSkinRegistryPath());
        if (!skins)
            return;
        const size_t count = std::min(skins->ChildCount(), kMaxSkins);
        for (size_t i = 0; i < count; ++i)
        {
            if (values.size() < i + 1)
                values.resize(i + 1);
            std::deque<eSkinValue>& row = values[i];
            if (row.size() < size_t(key) + 1)
                row.resize(size_t(key) + 1);
            if (const eRegistryNode* node = skins->ChildAt(i)->Find(path))
                reader(row[size_t(key)], node->Value());
        }
    }

    void eStaticSkinner::AddColor(int32_t key, const std::string& path)
    {
        AddEntry([](eSkinValue& value, const std::string& text) { value.number = ParseSkinColour(text, 0); }, key, path);
    }

    void eStaticSkinner::AddTextStyle(int32_t key, const std::string& path)
    {
        AddEntry(
            [](eSkinValue& value, const std::string& text) {
                value.text = text.size() <= kMaxText ? text : std::string();
            },
            key, path);
    }

    void eStaticSkinner::AddInt(int32_t key, const std::string& path)
    {
        AddEntry([](eSkinValue& value, const std::string& text) { value.number = uint32_t(ParseSkinInt(text, 0)); },
                 key, path);
    }

    void InitDialogSkin(eStaticSkinner& skinner)
    {
        skinner.AddColor(DIALOG_FACE_COLOR, "dialog/face_color");
        skinner.AddColor(DIALOG_FRAME_COLOR, "dialog/frame_color");
        skinner.AddTextStyle(DIALOG_TEXT_STYLE, "dialog/text_style");
        skinner.AddInt(DIALOG_FRAME_SIZE, "dialog/frame_size");
    }

    eSkinner* FindNamedSkinner(const std::string& name)
    {
        // The menu buttons' and the second layer's skinners read the dialog keys until their own
        // classes come.
        static const char* const kNames[] = {"dark", "light", "light2", "light3", "black", "menutab", "menustart",
                                             "menuinputline"};
        static std::deque<eStaticSkinner> skinners;
        for (size_t i = 0; i < std::size(kNames); ++i)
            if (name == kNames[i])
            {
                while (skinners.size() < std::size(kNames))
                    skinners.emplace_back(&InitDialogSkin);
                return &skinners[i];
            }
        return nullptr;
    }
}
