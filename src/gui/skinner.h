#pragma once
// Skinners: where widgets read their colours, text styles and sizes. Each widget class has one
// static skinner that reads the keys it registers, from every skin below "interfaceskin", once per
// registry load; a dialog asks with one of its class's keys and gets the value of the skin that was
// current when the dialog was made. "main_loop" only.

#include "base/event.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class eDialog;
class eRegistryNode;

namespace GUI
{
    struct eSkinValue
    {
        // A colour (0xAARRGGBB) or an integer; 0 when the skin lacks the key.
        uint32_t number = 0;
        // A text style; empty when the skin lacks the key.
        std::string text;
    };

    // The value every missing skin, key or skinner answers.
    const eSkinValue& EmptySkinValue();

    // Records the skin current at its construction; its own values are all empty.
    class eSkinner
    {
    public:
        eSkinner();
        virtual ~eSkinner() = default;
        virtual const eSkinValue& GetValue(const eDialog& dialog, int32_t key);

        int32_t skinIndex = 0;
    };

    // One per widget class: the class's keys from every skin, read again after a registry reload.
    class eStaticSkinner : public eSkinner, public eEventable
    {
    public:
        using eInit = std::function<void(eStaticSkinner&)>;
        // Skins past this many keep no row of their own and answer empty values.
        static constexpr size_t kMaxSkins = 256;
        // Keys are small indexes chosen by the widget classes.
        static constexpr int32_t kMaxKey = 255;
        // A mod's longer text style is read as missing: every skinner that registers the key keeps
        // its own copy for every skin.
        static constexpr size_t kMaxText = 1024;

        explicit eStaticSkinner(eInit init);
        const eSkinValue& GetValue(const eDialog& dialog, int32_t key) override;
        void OnEvent(eEvent& event) override;

        void AddColor(int32_t key, const std::string& path);
        void AddTextStyle(int32_t key, const std::string& path);
        void AddInt(int32_t key, const std::string& path);

        // The value of a skin index (the shared empty value outside the table).
        const eSkinValue& ValueAt(int32_t skin, int32_t key);

    private:
        using eReader = void (*)(eSkinValue& value, const std::string& text);
        void AddEntry(eReader reader, int32_t key, const std::string& path);
        void EnsureInitialised();

        eInit initCallback;
        // Deques: a value keeps its address while rows and keys are added by later loads.
        std::deque<std::deque<eSkinValue>> values;
        bool initialised = false;
    };

    // The keys of every dialog.
    enum eDialogSkinKey : int32_t
    {
        DIALOG_FACE_COLOR = 0,
        DIALOG_FRAME_COLOR = 1,
        DIALOG_TEXT_STYLE = 2,
        DIALOG_FRAME_SIZE = 3,
    };
    void InitDialogSkin(eStaticSkinner& skinner);

    // The skinners a layout names with the "Skinner" property, or null for an unknown name.
    eSkinner* FindNamedSkinner(const std::string& name);
}
