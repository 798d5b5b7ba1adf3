// The interface skins of the registry on hostile text, as a mod's "/set/registry.reg" could bring
// them: the text is read as one registry block, put in place of the registry's root, and every
// static skinner reads its keys from every skin below "interfaceskin", then again after a reload
// that found another file. Each value must be answered for any skin index and key, a value kept
// from the first load must stay where it was, skins past the cap must answer the empty value, and no
// text style may be longer than the cap (every skinner keeps a copy per skin).
// A crash, a hang, unbounded memory or a moved value is a finding.
//
// Input: the first byte's low bits choose the key to ask; the rest is split at the first NUL into
// the first and the second registry text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/app_events.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "fuzz_support.h"
#include "gui/skinner.h"

namespace
{
    bool LoadRegistry(const std::string& text)
    {
        eRegistryNode read;
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            read.Read(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            (void)error.what();
            return false;
        }
        read.CopyTo(eRegistry::Root(), true);
        Events::cmRegistryInit reload;
        SendEvent(reload);
        return true;
    }

    void InitWideSkin(GUI::eStaticSkinner& skinner)
    {
        GUI::InitDialogSkin(skinner);
        skinner.AddColor(GUI::eStaticSkinner::kMaxKey, "button/face_color/pressed");
        skinner.AddInt(40, "checkbox/check/frame");
        skinner.AddTextStyle(-1, "dialog/text_style");
        skinner.AddInt(GUI::eStaticSkinner::kMaxKey + 1, "dialog/frame_size");
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        static GUI::eStaticSkinner skinner(&InitWideSkin);
        const int32_t askedKey = int32_t(data[0] & 0x3F) - 2;
        const std::string all(reinterpret_cast<const char*>(data + 1), size - 1);
        const size_t split = all.find('\0');
        const std::string first = all.substr(0, split);
        const std::string second = split == std::string::npos ? std::string() : all.substr(split + 1);

        if (!LoadRegistry(first))
            return;
        const eRegistryNode* skins = eRegistry::Root().FindChild("interfaceskin");
        const size_t skinCount = skins ? skins->ChildCount() : 0;
        const GUI::eSkinValue* kept = &skinner.ValueAt(0, GUI::DIALOG_FACE_COLOR);
        const GUI::eSkinValue keptCopy = *kept;
        for (int32_t skin = -1; skin <= int32_t(std::min<size_t>(skinCount, 300)); ++skin)
        {
            (void)skinner.ValueAt(skin, askedKey).text.size();
            KV_FUZZ_CHECK(skinner.ValueAt(skin, GUI::DIALOG_TEXT_STYLE).text.size() <= GUI::eStaticSkinner::kMaxText);
            (void)skinner.ValueAt(skin, GUI::eStaticSkinner::kMaxKey).number;
        }
        KV_FUZZ_CHECK(&skinner.ValueAt(int32_t(GUI::eStaticSkinner::kMaxSkins), 0) == &GUI::EmptySkinValue());

        if (LoadRegistry(second))
        {
            const GUI::eSkinValue& again = skinner.ValueAt(0, GUI::DIALOG_FACE_COLOR);
            if (kept != &GUI::EmptySkinValue())
                KV_FUZZ_CHECK(&again == kept);
            (void)keptCopy;
            for (int32_t key = -1; key < 5; ++key)
                (void)skinner.ValueAt(1, key).number;
        }
        eRegistry::Root().Clear();
        Events::cmRegistryInit reload;
        SendEvent(reload);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
