#pragma once
// The scene fader covers the battle view with a plain colour and uncovers it again (mission scripts
// fade to black before a cut). It advances once per simulation step, is painted on top of the scene
// picture and is saved with the game state in the block "Fader".
//
// States: 0 "off", 1 "start" (the cover fades in), 2 "on" (covered), 3 "stop" (fading out). Its
// values live for one battle: Init at scene creation, Release at its destruction.

#include <cstdint>
#include <functional>
#include <string>

class eSDLReader;
class eSDLWriter;

namespace Scene
{
    class ePaintContext;
}

namespace SceneFader
{
    enum eState : int32_t
    {
        Off = 0,
        Start = 1,
        On = 2,
        Stop = 3,
    };

    struct eFaderState
    {
        int32_t state = Off;
        uint32_t startQuant = 0;
        float fadeDuration = 1.0f;
        uint32_t color = 0xFF000000u;
        float progress = 0.0f;
        bool visible = true;
        bool sprite = false;
    };
    eFaderState& State();

    void Init();
    void Release();
    void FadeOut(float seconds, uint32_t color);
    void FadeIn(float seconds);
    bool IsActive();
    bool IsCovered();
    void SetVisible(bool flag);
    int32_t StateByName(const std::string& text);
    const char* NameOfState(int32_t value);
    void Update();
    // The alpha of the cover now: 255 x (1 - progress), truncated.
    uint8_t CoverAlpha();
    void Paint(Scene::ePaintContext& context);
    void Write(eSDLWriter& writer);
    void Read(eSDLReader& reader);

    // The selection command run when a fade-out completes (the player actions install it).
    void SetCoveredHook(std::function<void()> hook);
}
