#include "mission_test_support.h"

#include "mission/control_statements.h"

namespace KvMissionTest
{
    class ScriptThreads : public eMissionFixture
    {
    protected:
        // One trigger without terms (it fires in the first step) with the given actions.
        void Script(const std::string& actions, const char* name = "t")
        {
            LoadLogic(std::string("{triggers {\"") + name + "\" {actions " + actions + "}}}");
        }
        void Steps(int count)
        {
            for (int i = 0; i < count; ++i)
                Step();
        }
    };

    TEST_F(ScriptThreads, StatementsRunAtTheirStepsAndQuants)
    {
        struct Case
        {
            const char* actions;
            int steps;
            std::vector<std::string> log;
        };
        const Case kCases[] = {
            {R"({"log" {text "a"}} {"log" {text "b"}})", 3, {"a@40", "b@40"}},
            {R"({"loop" 3 {"log" {text "pass"}}} {"log" {text "after"}})", 6, {"pass@40", "pass@80", "pass@120", "after@160"}},
            {R"({"loop" 0 {"log" {text "pass"}}} {"log" {text "after"}})", 2, {"after@40"}},
            {R"({"delay" {time 2}} {"log" {text "after"}})", 60, {"after@2040"}},
            {R"({"delay" {time 0}} {"log" {text "now"}})", 1, {"now@40"}},
            {R"({"delay" {time "-3 1"}} {"log" {text "never before"}})", 1, {"never before@40"}},
            {R"({"loop" 2 {"delay" {time 0.1}} {"log" {text "p"}}} {"log" {text "end"}})", 12, {"p@160", "p@280", "end@280"}},
            {R"({##"log" {text "off"}} {"log" {text "on"}})", 1, {"on@40"}},
            {R"({"if" {condition {type "probe"} {slot 1}} {"log" {text "yes"}}} {"if" {condition {type "probe"} {slot 2}} {"log" {text "no"}}})", 1, {"yes@40"}},
            {R"({"if" {"log" {text "no term"}}} {"log" {text "next"}})", 1, {"next@40"}},
            {R"({"while" {condition {type "probe"} {slot 1}} {"log" {text "once"}}} {"log" {text "out"}})", 3, {"once@40", "out@40"}},
            {R"({"switch" {"case" {condition {type "probe"} {slot 2}} {"log" {text "two"}}} {"case" {condition {type "probe"} {slot 1}} {"log" {text "one"}}} {"default" {"log" {text "default"}}}})", 1, {"one@40"}},
            {R"({"switch" {##"case" {condition {type "probe"} {slot 1}} {"log" {text "one"}}} {"default" {"log" {text "default"}}}})", 1, {"default@40"}},
            {R"({"switch" {"case" {condition {type "probe"} {slot 2}} {"log" {text "two"}}}} {"log" {text "after"}})", 1, {"after@40"}},
        };
        for (const Case& c : kCases)
        {
            Probes().Reset();
            Probes().value[1] = true;
            Log().clear();
            Script(c.actions);
            Steps(c.steps);
            EXPECT_EQ(Log(), c.log) << c.actions;
            Recreate();
            Core::QuantControl().ResetClock();
        }
    }

    TEST_F(ScriptThreads, StatementsShowTheirValuesBesideTheirNames)
    {
        LoadLogic(R"({functions {"F" {"delay" {time "4 6"}} {"delay" {time 2}} {"if" {condition {type "probe"} {slot 2}}}
                     {"while" {condition {type "probe"} {mode "off"}}} {"if" {condition {type "probe"} {mode "on"}}} {"if"} {"log" {text "x"}}}})");
        ASSERT_EQ(Helper::Functions().size(), 1u);
        const auto& children = Helper::Functions().At(0)->body->children;
        const std::string kTexts[] = {"4 6", "2", "probe ", "OFF (probe)", "ON (probe)", "", ""};
        ASSERT_EQ(children.size(), std::size(kTexts));
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(children[i]->DisplayText(), kTexts[i]) << children[i]->Description();
    }

    TEST_F(ScriptThreads, AWhileTestsAgainOnlyAfterItsBodyWaited)
    {
        Probes().value[1] = true;
        Script(R"({"while" {condition {type "probe"} {slot 1}} {"delay" {time 0.2}} {"log" {text "w"}}} {"log" {text "out"}})");
        Steps(12);
        EXPECT_EQ(Probes().evaluations[1], 3) << "at 40, 240 and 440";
        Probes().value[1] = false;
        Steps(6);
        EXPECT_EQ(Log(), (std::vector<std::string>{"w@240", "w@440", "w@640", "out@640"}));
        EXPECT_TRUE(Helper::Thread::Manager().Threads().empty());
    }

    TEST_F(ScriptThreads, ADrawnDelayTakesOneSynchronisedDraw)
    {
        Script(R"({"delay" {time 2 1}} {"log" {text "after"}})");
        const uint32_t before = XRnd::SyncedGlobalRandomizer().Count();
        Steps(1);
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), before + 1);
        Steps(100);
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), before + 1) << "waiting draws nothing";
        ASSERT_EQ(Log().size(), 1u);
        const int32_t at = std::stoi(Log()[0].substr(6));
        EXPECT_GE(at, 1040);
        EXPECT_LE(at, 3080);
    }

    TEST_F(ScriptThreads, ASecondThreadOfAWaitingTriggerIsWarnedAndBothRun)
    {
        eWarnings warnings;
        LoadLogic(R"({triggers {"again" {autoreset 1} {condition {terms {"probe.1" {slot 1}}}} {actions {"delay" {time 1}} {"log" {text "done"}}}}})");
        Probes().value[1] = true;
        Steps(3);
        Probes().value[1] = false;
        Steps(7);
        Probes().value[1] = true;
        Steps(60);
        EXPECT_EQ(warnings.Count("Multiple threads spawned by trigger again"), 1u);
        EXPECT_EQ(Log(), (std::vector<std::string>{"done@1040", "done@1560"}));

        // A script that never waits leaves no thread and no warning, however often it starts.
        Helper::eTrigger& trigger = *Helper::Triggers().At(0);
        trigger.actions->children.clear();
        for (int i = 0; i < 3; ++i)
        {
            trigger.SetActive(false);
            trigger.SetActive(true);
        }
        EXPECT_EQ(warnings.Count("Multiple threads"), 1u);
    }

    TEST_F(ScriptThreads, ASelectMakesItsSelectorTheThreadsCurrentSelection)
    {
        Script(R"({"select" {source advanced}} {"log" {text "after select"}})");
        Steps(1);
        const Helper::eContext& seen = eCmd_log::lastContext;
        ASSERT_NE(seen.selector, nullptr);
        EXPECT_EQ(seen.selector->Source(), Helper::SOURCE_ADVANCED);
        EXPECT_EQ(seen.trigger, Helper::Triggers().At(0));
    }

    // Starts a thread from inside the running one, without end.
    class eCmd_nest : public Helper::eCommand
    {
    public:
        explicit eCmd_nest(const char* name) : eCommand(name) {}
        void Execute(const Helper::eContext& context) override
        {
            ++depth;
            Helper::eContext inner = context;
            inner.root = Helper::Thread::CurrentExecuter()->root;
            Helper::SpawnHelperThread(inner);
        }
        static inline int32_t depth = 0;
    };

    TEST_F(ScriptThreads, ThreadsStartedInsideThreadsStopAtTheirDepthLimit)
    {
        Helper::eCommandFactory nest("nest", [](const char* name) -> Helper::eCommand* { return new eCmd_nest(name); });
        eWarnings warnings;
        eCmd_nest::depth = 0;
        Script(R"({"nest"})");
        Steps(1);
        EXPECT_EQ(eCmd_nest::depth, Helper::Thread::kMaxSpawnDepth) << "one command in each thread started";
        EXPECT_EQ(warnings.Count("more than 32 deep"), 1u);
    }

    // The saved threads: the same text after a save, a load and another save; a loaded game goes
    // on as the running one does.
    TEST_F(ScriptThreads, SavedThreadsComeBackByteForByteAndRunOn)
    {
        const char* const kLogic = R"({triggers {"patrol" {actions {"loop" 3 {"delay" {time 0.5}} {"log" {text "round"}}} {"log" {text "home"}}}}})";
        LoadLogic(kLogic);
        Steps(20);
        const std::string saved = WriteThreadsText();
        EXPECT_EQ(saved, "{trigger \"patrol\"\r\n\t{current \"/0/0/\"}\r\n\t{state \"/0/\" {count 1}}\r\n\t{state \"/0/0/\" {delay 0.26}}\r\n}\r\n")
            << saved;
        Log().clear();
        Steps(40);
        const std::vector<std::string> straight = Log();

        // Back at the saved step: the same mission, the saved threads.
        Log().clear();
        Recreate();
        Core::QuantControl().ResetClock();
        LoadLogic(kLogic);
        Steps(20);
        Helper::Thread::Manager().Clear();
        Log().clear();
        LoadThreads(saved);
        EXPECT_EQ(WriteThreadsText(), saved);
        Steps(40);
        EXPECT_EQ(Log(), straight);
        EXPECT_EQ(Log(), (std::vector<std::string>{"round@1080", "round@1600", "home@1600"}));
    }

    TEST_F(ScriptThreads, MalformedOrStaleSavedThreads)
    {
        LoadLogic(R"({triggers {"t" {actions {"delay" {time 5}}}}})");
        struct Case
        {
            const char* text;
            const char* error;
            size_t kept;
            const char* warning;
        };
        const Case kCases[] = {
            {R"({bogus "t"})", "unexpected token", 0, nullptr},
            {R"({trigger "t" {colour 3}})", "unexpected token", 0, nullptr},
            {R"({trigger "t" {current "/0/"} {state "/0/" {delay nan}}})", "Number expected!", 0, nullptr},
            {R"({trigger "t" {current "/0/"} {state "/0/" {delay 1e30}}})", "more than 10000000 seconds", 0, nullptr},
            {R"({trigger "gone" {current "/0/"} {state "/0/" {delay 1}}})", "", 0, "missing trigger \"gone\""},
            {R"({waypoint "w1" {current "/0/"}})", "", 0, "missing waypoint \"w1\""},
            {R"({trigger "t" {current "/0/"} {state "/7/" {count 2}}})", "", 1, "missing statement \"/7/\""},
            {R"({trigger "t" {player 40} {current "/0/"}})", "", 1, nullptr},
        };
        for (const Case& c : kCases)
        {
            Helper::Thread::Manager().Clear();
            eWarnings warnings;
            const std::string error = DataErrorOf([&] { LoadThreads(c.text); });
            if (*c.error)
            {
                EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave " << error;
            }
            else
            {
                EXPECT_EQ(error, "") << c.text;
            }
            EXPECT_EQ(Helper::Thread::Manager().Threads().size(), c.kept) << c.text;
            if (c.warning)
            {
                EXPECT_EQ(warnings.Count(c.warning), 1u) << c.text;
            }
        }
        // A player above 17 is not saved.
        EXPECT_EQ(WriteThreadsText().find("player"), std::string::npos);
    }
}

namespace KvMissionTest
{
    // Starts the function "wait" beside the running thread, with the running thread's context.
    class eCmd_fork : public Helper::eCommand
    {
    public:
        explicit eCmd_fork(const char* name) : eCommand(name) {}
        void Execute(const Helper::eContext& context) override { Helper::Functions().Find("wait")->Run(context); }
    };

    TEST_F(ScriptThreads, AThreadStartedFromOneOwningItsSelectorGetsItsOwnCopy)
    {
        Helper::eCommandFactory fork("fork", [](const char* name) -> Helper::eCommand* { return new eCmd_fork(name); });
        LoadLogic(R"({functions {"wait" {"delay" {time 5}}}} {triggers {"t" {disabled 1} {actions {"fork"} {"delay" {time 1}}}}})");
        // A loaded thread owns the selector it was saved with.
        LoadThreads(R"({trigger "t" {selector {source advanced}} {current "/0/"}})");
        Steps(1);
        const auto& threads = Helper::Thread::Manager().Threads();
        ASSERT_EQ(threads.size(), 2u);
        EXPECT_TRUE(threads[0]->ownsSelector);
        EXPECT_TRUE(threads[1]->ownsSelector);
        ASSERT_NE(threads[1]->selector, nullptr);
        EXPECT_NE(threads[1]->selector, threads[0]->selector);
        EXPECT_EQ(threads[1]->selector->Source(), Helper::SOURCE_ADVANCED);
        Steps(30);
        ASSERT_EQ(threads.size(), 1u) << "the first thread ended, its selector with it";
        EXPECT_EQ(threads[0]->selector->Source(), Helper::SOURCE_ADVANCED);
    }
}
