// "core:init" / "core:done" order, game-data lists, launch texts and the small text utilities.
#include <gtest/gtest.h>

#include "base/app_events.h"
#include "base/engine_init.h"
#include "base/engine_init_text.h"
#include "support/forked_child.h"
#include "platform/window_backend.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace EngineInitTest
{
    size_t IndexOf(const std::vector<std::string>& list, const std::string& name)
    {
        return static_cast<size_t>(std::find(list.begin(), list.end(), name) - list.begin());
    }

    class eRegistryWatcher : public eEventable
    {
    public:
        eRegistryWatcher() { Subscribe(Events::cmRegistryInit::kId); }
        void OnEvent(eEvent&) override { ++seen; }
        int seen = 0;
    };

    // The order is the design: written out here, not taken from the code's own lists.
    const std::vector<std::string> kCoreInit = {
        "start time", "time base", "splash start", "fp mode", "com:init",                                     // 1-5
        "platform info", "xml:init", "scene logs", "store:init", "splash:start",                              // 6-10
        "splash:mounting", "mods:scan", "io:init", "splash:starting", "launch information",                   // 11-15
        "registry:load", "build information", "exec:initialize.at", "profiles:cloud", "profiles:user",        // 16-20
        "localization", "screen:create", "lod:load", "texture:quality", "fonts:load",                         // 21-25
        "ticks per millisecond", "build lines", "scene control:sprite", "scheduler clock", "exec:startup.at", // 26-30
        "scene:load tips", "profile:options", "sound:start", "media:start", "splash minimum",                  // 31-35
        "window:show", "splash:close",                                                                        // 36-37
        "frame executors", "console:start",   // this engine's own: threads and console input before the first frame
    };
    const std::vector<std::string> kCoreDone = {
        "console:stop", "frame executors remove",   // this engine's own, before anything is torn down
        "unload game data", "scene control:done", "gui2:done", "gui desktop:done", "fonts:done",   // 1-5
        "bitmaps:done", "lod:release", "scheduler clear", "profiles:done", "mods:unmount",           // 6-10
        "io:done", "store:done", "screen:destroy", "registry:clear", "xml:done",                     // 11-15
        "com:done", "shutdown pause",                                                                // 16-17
        "flush logs",
    };

    TEST(EngineInit, StepsRunInTheirFixedOrderWithInstalledWorkInPlace)
    {
        std::vector<std::string> seen;
        std::vector<std::string> ran;
        Core::SetEngineStepObserver([&](const std::string& name) { seen.push_back(name); });
        Core::SetEngineStep("io:init", [&] { ran.push_back("io:init"); });
        Core::SetEngineStep("exec:initialize.at", [&] { ran.push_back("initialize.at"); });
        Core::SetEngineStep("localization", [&] { ran.push_back("localization"); });
        Core::SetEngineStep("exec:startup.at", [&] { ran.push_back("startup.at"); });
        Core::SetEngineStep("io:done", [&] { ran.push_back("io:done"); });
        eRegistryWatcher registry;
        Core::EngineInit();
        EXPECT_EQ(seen, kCoreInit);
        EXPECT_GT(Core::ProcessUptime() + 1.0, 0.0);
        EXPECT_EQ(registry.seen, 1);   // no registry layer installed: the empty registry is announced
        seen.clear();
        Core::EngineDone();
        Core::SetEngineStepObserver({});
        for (const char* step : {"io:init", "exec:initialize.at", "localization", "exec:startup.at", "io:done"})
            Core::SetEngineStep(step, {});
        EXPECT_EQ(ran, std::vector<std::string>({"io:init", "initialize.at", "localization", "startup.at", "io:done"}));
        // core:done begins with the game data and ends with the file system, the store, the screen,
        // the registry and the XML parser.
        const std::vector<std::string>& expectedDone = kCoreDone;
        std::vector<std::string> unload = Core::UnloadGameDataSteps();
        auto at = std::find(expectedDone.begin(), expectedDone.end(), "unload game data");
        ASSERT_NE(at, expectedDone.end());
        std::vector<std::string> settings = Core::UnloadGameSettingsSteps();
        std::vector<std::string> flattened;
        for (const std::string& step : unload)
        {
            flattened.push_back(step);
            if (step == "unload game settings")
                flattened.insert(flattened.end(), settings.begin(), settings.end());
        }
        ASSERT_GE(seen.size(), flattened.size());
        std::vector<std::string> sawUnload(seen.begin() + (at - expectedDone.begin()) + 1,
                                           seen.begin() + (at - expectedDone.begin()) + 1 + static_cast<long>(flattened.size()));
        EXPECT_EQ(sawUnload, flattened);
        std::vector<std::string> topLevel;
        for (const std::string& step : seen)
            if (std::find(kCoreDone.begin(), kCoreDone.end(), step) != kCoreDone.end())
                topLevel.push_back(step);
        EXPECT_EQ(topLevel, kCoreDone);
    }

    TEST(EngineInit, TheOrderKeepsTheDependenciesOfStartUp)
    {
        const std::vector<std::string>& init = Core::CoreInitSteps();
        // The file system is mounted before the registry is read from it, the registry before the
        // scripts and the localisation, the fonts before the build lines; "startup.at" runs after
        // the scheduler's clock is set.
        std::vector<std::string> ordered = {"start time", "fp mode", "splash:start", "mods:scan", "io:init", "launch information",
                                            "registry:load", "build information", "exec:initialize.at", "localization",
                                            "screen:create", "fonts:load", "ticks per millisecond", "build lines",
                                            "scheduler clock", "exec:startup.at", "splash minimum", "window:show", "splash:close"};
        for (size_t i = 0; i + 1 < ordered.size(); ++i)
            EXPECT_LT(IndexOf(init, ordered[i]), IndexOf(init, ordered[i + 1])) << ordered[i] << " / " << ordered[i + 1];
        const std::vector<std::string>& done = Core::CoreDoneSteps();
        EXPECT_LT(IndexOf(done, "unload game data"), IndexOf(done, "io:done"));
        EXPECT_LT(IndexOf(done, "io:done"), IndexOf(done, "registry:clear"));
    }

    // The headless backend, telling what the splash window would show.
    class eSplashRecorder : public Device::eWindowBackend
    {
    public:
        explicit eSplashRecorder(std::vector<std::string>& seen) : seen(seen) {}
        void CreateMain() override { inner.CreateMain(); }
        void DestroyMain() override { inner.DestroyMain(); }
        void PumpMessage() override { inner.PumpMessage(); }
        void SetTimer(int periodMs, std::function<void()> tick) override { inner.SetTimer(periodMs, std::move(tick)); }
        void KillTimer() override { inner.KillTimer(); }
        void Send(std::function<void()> task) override { inner.Send(std::move(task)); }
        void Post(std::function<void()> task) override { inner.Post(std::move(task)); }
        void SetSplashText(const std::string& text) override { seen.push_back("shows " + text); }

    private:
        std::vector<std::string>& seen;
        Device::eHeadlessWindowBackend inner;
    };

    TEST(EngineInit, TheSplashTellsOfTheMountThenOfTheEngine)
    {
        std::vector<std::string> seen;
        Device::SetWindowBackend(std::make_unique<eSplashRecorder>(seen));
        Core::SetEngineStepObserver([&](const std::string& name) { seen.push_back(name); });
        Core::EngineInit();
        Core::SetEngineStepObserver({});
        Core::EngineDone();
        Device::SetWindowBackend(std::make_unique<Device::eHeadlessWindowBackend>());
        const std::vector<std::string> expected = {"splash:mounting", "shows Mounting resources...", "mods:scan", "io:init",
                                                   "splash:starting", "shows Starting engine...", "launch information"};
        size_t at = IndexOf(seen, expected.front());
        ASSERT_LE(at + expected.size(), seen.size());
        EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<long>(at), seen.begin() + static_cast<long>(at + expected.size())), expected);
    }

    TEST(EngineInit, GameDataReloadRunsUnloadRemountAndLoad)
    {
        std::vector<std::string> seen;
        Core::SetEngineStepObserver([&](const std::string& name) { seen.push_back(name); });
        Core::ReloadGameData();
        Core::ReloadGameSettings();
        Core::SetEngineStepObserver({});
        size_t remount = IndexOf(seen, "mods:reapply");
        ASSERT_LT(remount, seen.size());
        EXPECT_EQ(seen.front(), Core::UnloadGameDataSteps().front());
        EXPECT_EQ(seen[remount + 1], "registry:load");
        EXPECT_EQ(seen.back(), "actor components");
        // The settings come back inside the data load, before the entity manager settings.
        EXPECT_LT(IndexOf(seen, "settings:enumerators"), IndexOf(seen, "data:entity manager"));
    }

    TEST(EngineInit, UnknownStepNameIsAProgrammingError)
    {
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] { Core::SetEngineStep("io:inti", [] {}); });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find("Unknown engine step \"io:inti\""), std::string::npos);
    }

    TEST(EngineInit, UptimeAndMemoryTexts)
    {
        EXPECT_EQ(Core::ProcessUptimeText(25 * 3600 + 61), "Process is running for 01:01:01");
        EXPECT_EQ(Core::ProcessUptimeText(59), "Process is running for 00:00:59");
        struct
        {
            uint64_t bytes;
            const char* text;
        } cases[] = {{1048576, "1.00M"}, {1048575, "1024.00k"}, {1024, "1.00k"}, {1023, "1023b"}, {0, "0b"}, {17179869184ull, "16384.00M"}};
        for (const auto& c : cases)
            EXPECT_EQ(Core::MemorySizeText(c.bytes), c.text) << c.bytes;
    }

    TEST(EngineInitText, EscapeRoundTripsEveryText)
    {
        const std::string texts[] = {"C:\\new", "say \"hi\"\n", "tab\there\r\n", "\\\\n", "\\", "a\\tb", "", "plain"};
        for (const std::string& text : texts)
        {
            std::string escaped = Core::EscapeText(text, Core::eEscapeDirection::Escape);
            EXPECT_EQ(Core::EscapeText(escaped, Core::eEscapeDirection::Unescape), text) << text;
        }
        EXPECT_EQ(Core::EscapeText("C:\\new", Core::eEscapeDirection::Escape), "C:\\\\new");
        struct
        {
            const char* escaped;
            const char* plain;
        } cases[] = {{"a\\nb", "a\nb"}, {"\\\"q\\\"", "\"q\""}, {"\\\\n", "\\n"}, {"\\x", "\\x"}, {"end\\", "end\\"}};
        for (const auto& c : cases)
            EXPECT_EQ(Core::EscapeText(c.escaped, Core::eEscapeDirection::Unescape), c.plain) << c.escaped;
    }

    TEST(EngineInitText, SplitAndClassify)
    {
        std::string first, rest = "kept";
        EXPECT_TRUE(Core::SplitFirst("a b c", first, rest, ' '));
        EXPECT_EQ(first, "a");
        EXPECT_EQ(rest, "b c");
        rest = "kept";
        EXPECT_FALSE(Core::SplitFirst("abc", first, rest, ' '));
        EXPECT_EQ(first, "abc");
        EXPECT_EQ(rest, "kept");
        struct
        {
            const char* text;
            bool identifier, digits, version;
        } cases[] = {{"_a1", true, false, false}, {"1a", false, false, false}, {"123", false, true, true}, {"1.060.3", false, false, true},
                     {"", false, false, false}, {nullptr, false, false, false}, {"a-b", false, false, false}};
        for (const auto& c : cases)
        {
            EXPECT_EQ(Core::IsIdentifier(c.text), c.identifier) << (c.text ? c.text : "null");
            EXPECT_EQ(Core::IsDigits(c.text), c.digits) << (c.text ? c.text : "null");
            EXPECT_EQ(Core::IsVersionDigits(c.text), c.version) << (c.text ? c.text : "null");
        }
        std::string word = "straße";
        Core::ToUpperUtf8(word);
        EXPECT_EQ(word, "STRASSE");
        Core::ToLowerUtf8(word);
        EXPECT_EQ(word, "strasse");
    }
}
