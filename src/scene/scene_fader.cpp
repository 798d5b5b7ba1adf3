#include "scene/scene_fader.h"

#include "base/quant_control.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "scene/scene_console.h"
#include "scene/scene_paint_context.h"
#include "scene/scene_variables.h"
#include "scene/scene_view_access.h"
#include "text/color.h"
#include "text/text_utils.h"

#include <algorithm>
#include <cmath>

namespace SceneFader
{
    namespace
    {
        struct eName
        {
            const char* name;
            int32_t value;
        };
        // Searched in this order.
        constexpr eName kNames[] = {{"on", On}, {"off", Off}, {"start", Start}, {"stop", Stop}};

        std::function<void()>& CoveredHook()
        {
            static std::function<void()> hook;
            return hook;
        }

        float Clamped(float x)
        {
            return std::min(std::max(x, 0.0f), 1.0f);
        }
    }

    eFaderState& State()
    {
        static eFaderState state;
        return state;
    }

    void SetCoveredHook(std::function<void()> hook)
    {
        CoveredHook() = std::move(hook);
    }

    void Init()
    {
        eFaderState& s = State();
        s.state = Off;
        s.startQuant = uint32_t(Core::CurrentQuant());
        s.fadeDuration = 1.0f;
        s.color = 0xFF000000u;
        s.sprite = true;
    }

    void Release()
    {
        State().sprite = false;
    }

    void FadeOut(float seconds, uint32_t color)
    {
        if (!(seconds > 0.0f) || !std::isfinite(seconds))
            return;
        eFaderState& s = State();
        s.fadeDuration = seconds;
        s.color = color;
        s.progress = 1.0f;
        s.state = Start;
        s.startQuant = uint32_t(Core::CurrentQuant());
    }

    void FadeIn(float seconds)
    {
        if (!(seconds > 0.0f) || !std::isfinite(seconds))
            return;
        eFaderState& s = State();
        s.fadeDuration = seconds;
        s.progress = 0.0f;
        s.state = Stop;
        s.startQuant = uint32_t(Core::CurrentQuant());
    }

    bool IsActive()
    {
        return State().state != Off;
    }

    bool IsCovered()
    {
        return State().state == On;
    }

    void SetVisible(bool flag)
    {
        State().visible = flag;
    }

    int32_t StateByName(const std::string& text)
    {
        std::string lower = text;
        for (char& c : lower)
            c = AsciiLower(c);
        for (const eName& entry : kNames)
            if (lower == entry.name)
                return entry.value;
        return -1;
    }

    const char* NameOfState(int32_t value)
    {
        for (const eName& entry : kNames)
            if (entry.value == value)
                return entry.name;
        return nullptr;
    }

    void Update()
    {
        eFaderState& s = State();
        const float x = Core::QuantsToSeconds(int32_t(uint32_t(Core::CurrentQuant()) - s.startQuant)) / s.fadeDuration;
        switch (s.state)
        {
        case Start:
            s.progress = Clamped(1.0f - x);
            if (x >= 1.0f)
            {
                if (CoveredHook())
                    CoveredHook()();
                s.state = On;
            }
            break;
        case Stop:
            s.progress = Clamped(x);
            if (x >= 1.0f)
                s.state = Off;
            break;
        default:
            break;
        }
    }

    uint8_t CoverAlpha()
    {
        return uint8_t(255.0f * (1.0f - Clamped(State().progress)));
    }

    void Paint(Scene::ePaintContext& context)
    {
        const eFaderState& s = State();
        const Scene::eSceneViewAccess* view = Scene::SceneView();
        if (!s.sprite || !view || !s.visible)
            return;
        Scene::ePaintSprite sprite;
        sprite.scaleX = float(view->Width());
        sprite.scaleY = float(view->Height());
        sprite.color = s.color;
        sprite.alpha = CoverAlpha();
        context.Sprite(sprite, 35);
    }

    void Write(eSDLWriter& writer)
    {
        const eFaderState& s = State();
        if (s.state == Off)
            return;
        const char* name = NameOfState(s.state);
        writer.PushKeywords(Scene::FaderKeywords());
        writer.WriteKeywordBlock(54).WriteWord(name ? name : "off").EndBlock();
        writer.WriteKeywordBlock(55).WriteInt64(int64_t(s.startQuant)).EndBlock();
        writer.WriteKeywordBlock(56).WriteFloat(s.fadeDuration).EndBlock();
        writer.WriteKeywordBlock(57).Hex().WriteInt32(int32_t(s.color)).EndBlock();
        writer.PopKeywords();
    }

    void Read(eSDLReader& reader)
    {
        eFaderState& s = State();
        reader.PushKeywords(Scene::FaderKeywords());
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            switch (reader.ReadKeywordBlock())
            {
            case 54:
            {
                const std::string name = reader.ReadIdentifier(true);
                int32_t value = StateByName(name);
                if (value < 0)
                {
                    // A cover that never ends would hide the battle for good.
                    KV_WARNING("Fader: unknown state \"" + name + "\" in " + reader.FileName().Path() + ", fader off");
                    value = Off;
                }
                if (value == On)
                {
                    value = Start;
                    s.progress = 0.0f;
                }
                s.state = value;
                break;
            }
            case 55:
                s.startQuant = uint32_t(reader.ReadInt64());
                break;
            case 56:
            {
                const float duration = reader.ReadNumber();
                if (duration > 0.0f && std::isfinite(duration))
                    s.fadeDuration = duration;
                else
                    KV_WARNING("Fader: invalid duration in " + reader.FileName().Path());
                break;
            }
            case 57:
            {
                eRGBAColor color;
                ReadColor(reader, color);
                s.color = color.value;
                break;
            }
            default:
                reader.ReportError("eSceneFader", 89, "unexpected token");
            }
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
    }
}

namespace Scene
{
    namespace
    {
        eSceneViewAccess* sceneView = nullptr;
    }

    eSceneViewAccess* SceneView()
    {
        return sceneView;
    }

    void SetSceneView(eSceneViewAccess* view)
    {
        sceneView = view;
    }
}
