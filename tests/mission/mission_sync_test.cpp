#include "mission_test_support.h"

namespace KvMissionTest
{
    // Flips a probe slot by a draw of the current randomizer: the mission's own randomness.
    class eCmd_flip : public Helper::eCommand
    {
    public:
        explicit eCmd_flip(const char* name) : eCommand(name) {}
        void Properties() override { DDA::Property("slot", slot); }
        void Execute(const Helper::eContext&) override { Probes().value[size_t(slot) % 16] = (XRnd::CurrentRandomizer().Next() & 1) != 0; }
        int32_t slot = 0;
    };

    // Drawn delays in loops, triggers that follow conditions the scripts change, a function's
    // thread: every trigger and thread state enters the checksum.
    const char* const kMission = R"(
{functions {"beat" {"loop" 4 {"delay" {time 0.3 0.2}} {"flip" {slot 3}}}}}
{triggers
  {"start" {actions {"loop" 6 {"delay" {time 0.5 0.4}} {"flip" {slot 1}}} {"flip" {slot 2}}}}
  {"follow" {autoreset 1} {condition {expression "1 | !2"} {terms {"probe.1" {slot 1}} {"probe.2" {slot 2}}}}
    {actions {"delay" {time 0.2 0.15}} {"flip" {slot 2}}}}
  {"third" {autoreset 1} {condition {terms {"probe.1" {slot 3}}}} {actions {"flip" {slot 1}}}}
})";

    std::vector<uint32_t> RunMission(int32_t workers, bool shuffled, int32_t steps, int32_t saveAt)
    {
        KvTest::ResetSimulation(workers, shuffled, 4242);
        Probes().Reset();
        Scene::eManager* manager = Scene::CreateSceneManager("default", true);
        manager->inGameMode = true;
        Scene::eScene* scene = KvTest::CreateCurrentScene();
        Scene::SetSceneStage(Scene::Running);
        LoadLogic(kMission);
        std::vector<uint32_t> crcs;
        for (int32_t step = 0; step < steps; ++step)
        {
            if (step == 10)
            {
                // The function runs beside the triggers from the tenth step on.
                Core::QuantControl().PushInQuant(true);
                Helper::Functions().At(0)->Run(Helper::eContext());
                Core::QuantControl().PopInQuant();
            }
            if (step == saveAt)
            {
                // Saved, the scene torn down, and loaded again at the same quant.
                const std::string logic = WriteLogic(2);
                const std::string threads = WriteThreadsText();
                const eProbes probes = Probes();
                const int32_t quant = Core::QuantControl().Counter();
                scene->SceneDestroy();
                scene->SceneCreate();
                // The game file brings the clock back before the logic reads its times.
                Core::QuantControl().SetCounter(quant);
                Scene::SetSceneStage(Scene::Running);
                manager->inGameMode = true;
                LoadLogic(logic);
                LoadThreads(threads);
                Probes() = probes;
                EXPECT_EQ(WriteLogic(2), logic);
                EXPECT_EQ(WriteThreadsText(), threads);
            }
            KvTest::StepScene();
            crcs.push_back(KvTest::SyncedSceneCrc());
        }
        Scene::SetSceneStage(Scene::None);
        scene->SceneDestroy();
        Scene::SetCurrentScene(nullptr);
        scene->Release();
        Scene::SetSceneManager(nullptr);
        Scene::dev_maxClientQuantThreads = 0;
        Scene::dev_shuffleQuantTasks = 0;
        return crcs;
    }

    TEST(MissionDeterminism, TriggersAndThreadsGiveTheSameCrcWithAnyWorkerCountAndAcrossASave)
    {
        Scene::ClearServiceHooks();
        Helper::InstallMissionServices();
        Helper::eTermFactory probe("probe", &MakeProbe);
        Helper::eCommandFactory flip("flip", [](const char* name) -> Helper::eCommand* { return new eCmd_flip(name); });
        const int32_t steps = 120;
        const std::vector<uint32_t> serial = RunMission(0, false, steps, -1);
        ASSERT_EQ(serial.size(), size_t(steps));
        EXPECT_NE(serial[20], serial[60]);
        EXPECT_EQ(RunMission(0, false, steps, -1), serial) << "a second serial run";
        EXPECT_EQ(RunMission(4, false, steps, -1), serial) << "four workers";
        EXPECT_EQ(RunMission(4, true, steps, -1), serial) << "four workers, shuffled";
        for (int32_t saveAt : {7, 25, 61})
        {
            EXPECT_EQ(RunMission(0, false, steps, saveAt), serial) << "saved and loaded before step " << saveAt;
            EXPECT_EQ(RunMission(4, true, steps, saveAt), serial) << "saved and loaded before step " << saveAt << ", shuffled";
        }
        Scene::ClearServiceHooks();
        Scene::Queries() = {};

        // Pinned: update on purpose, with the change that moves the mission logic.
        EXPECT_EQ(serial.back(), 0x85B19FFBu) << std::hex << "CRC after step 120: 0x" << serial.back();
    }
}
