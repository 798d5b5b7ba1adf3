// The animation system of a bone: reading the "Animation" block, commands by name with the
// immediate end for names the bone lacks, variants, the two-pass step and the quant list with its
// pending entries, copies that start their autostart animations, and saving running animations.

#include "entity/animation.h"
#include "entity/state_animation.h"
#include "animation_test_support.h"

namespace
{
    using KvAnimationTest::eProbe;
    using KvEntityTest::eHeld;

    class AnimationSystem : public KvAnimationTest::eAnimationFixture
    {
    protected:
        void SetUp() override
        {
            eAnimationFixture::SetUp();
            File("walk", KvAnmTest::Moving(51, {"body"}));
            File("short", KvAnmTest::Moving(3, {"body"}));
        }
    };

    // An animator whose Step answers from a script, for the system's own rules.
    struct eScripted : Bone::eAnimation
    {
        explicit eScripted(const char* text, uint8_t bits = 0)
        {
            name = eTag(text);
            flags = bits;
        }
        struct eAnimator : Bone::eAnimator
        {
            using Bone::eAnimator::eAnimator;
            int32_t Step() override { return answer; }
            bool IsActive() const override { return active; }
            int32_t Command(uint32_t flags, float) override
            {
                if (flags & ANM_STOP)
                    active = false;
                return active ? 1 : 0;
            }
            int32_t answer = 1;
            bool active = true;
        };
        Bone::eAnimator* CreateAnimator(eBone* bone, uint32_t) override { return new eAnimator(this, bone); }
    };

TEST_F(AnimationSystem, BlockReadsKindsSmoothingAndRefusesBadOnes)
{
    Make(Skeleton("{smooth -0.5} {sequence \"a\" {file \"/anim/walk\"}} {smooth 7} {sequence \"b\" {file \"/anim/walk\"}}"
                  "{smooth 0.25} {sequence \"c\" {file \"/anim/walk\"} {smooth 0.5}}"));
    const auto smoothing = [&](const char* name) {
        return static_cast<Bone::eStateAnimation*>(System().FindAnimation(eTag(name)))->smoothing;
    };
    EXPECT_EQ(smoothing("a"), 0.0f);
    EXPECT_EQ(smoothing("b"), 1.0f);
    EXPECT_EQ(smoothing("c"), 0.5f);
    EXPECT_EQ(BoneNamed("body").animations, &Bone::EmptyAnimationSystem());

    struct Case
    {
        const char* block;
        const char* message;
    };
    const Case cases[] = {
        {"{sequence \"A\" {file \"/anim/walk\"}} {sequence \"a\" {file \"/anim/walk\"}}", "Animation with duplicate name"},
        {"{texture \"t\"}", "Invalid animation type"},
        {"{Bone}", "unexpected token"},
        {"{sequence \"a\" {file \"/anim/none\"}}", "Invalid animation file"},
        {"{sequence \"a\" {file \"/anim/walk\"} {jump}}", "unexpected token"},
    };
    for (const Case& c : cases)
    {
        const std::string message = KvTest::FatalMessage([&] { Make(Skeleton(c.block)); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.block << " gave: " << message;
    }
}

TEST_F(AnimationSystem, CommandsForMissingNamesEndAtOnce)
{
    // A bone without animations shares the empty system: nothing to notify, no bone.
    eProbe& plain = Make("{Bone {Name \"body\"}}");
    EXPECT_EQ(System().Command(eTag("walk"), ANM_START, 1.0f, 3, ANM_ANY_VARIANT), nullptr);
    EXPECT_TRUE(plain.Notes().empty());

    eProbe& probe = Make(Skeleton("{sequence \"walk\" {file \"/anim/walk\"}}"));
    EXPECT_EQ(System().Command(eTag("run"), ANM_START, 1.0f, 3, ANM_ANY_VARIANT), nullptr);
    EXPECT_EQ(System().Command(eTag("walk"), ANM_STOP, 1.0f, 4, ANM_ANY_VARIANT), nullptr);
    EXPECT_EQ(probe.Notes(), std::vector<std::string>({"end run 3"}));
    EXPECT_TRUE(System().Animators().empty());
}

TEST_F(AnimationSystem, QuantListTakesSystemsAtTheNextCompactionAndStepsAdditiveLast)
{
    Make(Skeleton("", "{Bone {Name \"body\"}}"));
    eHeld<eBone> other(eReferenced::New<eBone>());
    Bone::eAnimationSystem second(other.get());
    std::vector<std::string> order;
    struct eOrdered : eScripted
    {
        eOrdered(const char* text, uint8_t bits, std::vector<std::string>& order) : eScripted(text, bits), order(order) {}
        struct eOrderedAnimator : eScripted::eAnimator
        {
            using eScripted::eAnimator::eAnimator;
            int32_t Step() override
            {
                static_cast<eOrdered*>(definition)->order.push_back(definition->name.ToString());
                return 1;
            }
        };
        Bone::eAnimator* CreateAnimator(eBone* bone, uint32_t) override { return new eOrderedAnimator(this, bone); }
        std::vector<std::string>& order;
    };
    Bone::eAnimationSystem& system = *new Bone::eAnimationSystem(entity->skeleton);
    system.AddAnimation(new eOrdered("layer", Bone::eAnimation::ADDITIVE, order));
    system.AddAnimation(new eOrdered("base", 0, order));
    system.Command(eTag("layer"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT);
    system.Command(eTag("base"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT);
    EXPECT_EQ(system.QuantState(), -2) << "pending until the next compaction";
    EXPECT_EQ(AnimationQuantListSize(), 1u);
    RunAnimationQuantList();
    EXPECT_EQ(system.QuantState(), 1);
    EXPECT_EQ(order, std::vector<std::string>({"base", "layer"}));
    second.AddAnimation(new eScripted("idle"));
    second.Command(eTag("idle"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT);
    delete &system;   // leaves a null slot; the list walks on
    RunAnimationQuantList();
    EXPECT_EQ(second.QuantState(), 1);
    EXPECT_EQ(AnimationQuantListSize(), 1u);
}

TEST_F(AnimationSystem, WrapsNotifyEveryTimeAndResumableAnimatorsStayIdle)
{
    eProbe& probe = Make("{Bone {Name \"body\"}}");
    Bone::eAnimationSystem& system = *new Bone::eAnimationSystem(entity->skeleton);
    entity->skeleton->animations = &system;
    system.AddAnimation(new eScripted("spin"));
    system.AddAnimation(new eScripted("lever", Bone::eAnimation::RESUME));
    auto* spin = static_cast<eScripted::eAnimator*>(system.Command(eTag("spin"), ANM_START, 1.0f, 7, ANM_ANY_VARIANT));
    spin->answer = 2;
    RunAnimationQuantList();
    RunAnimationQuantList();
    EXPECT_EQ(probe.Notes(), std::vector<std::string>({"end spin 7", "end spin 7"}));
    EXPECT_EQ(system.Find(eTag("spin")), spin);

    auto* lever = static_cast<eScripted::eAnimator*>(system.Command(eTag("lever"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT));
    system.Stop(eTag("spin"));
    lever->active = false;
    lever->answer = 3;
    RunAnimationQuantList();
    EXPECT_EQ(system.Find(eTag("lever")), lever) << "resumable: kept idle";
    EXPECT_EQ(system.Find(eTag("spin")), nullptr);
    EXPECT_EQ(system.QuantState(), -1);
}

TEST_F(AnimationSystem, VariantsOfAFolderAreDrawnOnTheEntitysGenerator)
{
    data.Resource("anim/idle/b.anm", KvAnmTest::Moving(5, {"body"}));
    data.Resource("anim/idle/a.anm", KvAnmTest::Moving(3, {"body"}));
    data.Resource("anim/idle/deeper/c.anm", KvAnmTest::Moving(9, {"body"}));
    Make(Skeleton("{sequence \"idle\" {file \"/anim/idle\"}}"));
    auto* idle = static_cast<Bone::eStateAnimation*>(System().FindAnimation(eTag("idle")));
    ASSERT_EQ(idle->variants.size(), 2u) << "the folder's own files, not those below it";
    EXPECT_EQ(idle->variants[0]->lastFrame, 2) << "numbered in sorted order";
    EXPECT_TRUE(idle->HasVariants());

    entity->SetId(77);
    XRnd::eRandomizer expected(entity->Randomizer());
    const uint32_t before = XRnd::CurrentRandomizer().Count();
    Bone::eAnimator* first = System().Command(eTag("idle"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT);
    EXPECT_EQ(first->Variant(), expected.Next() % 2);
    EXPECT_EQ(XRnd::CurrentRandomizer().Count(), before) << "the thread's generator is left alone";
    Bone::eAnimator* again = System().Command(eTag("idle"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT);
    EXPECT_EQ(again->Variant(), expected.Next() % 2) << "a plain start of any variant draws again";
    const uint32_t chosen = again->Variant();
    EXPECT_EQ(System().Command(eTag("idle"), ANM_START, 1.0f, 0, chosen), again) << "the same variant restarts it";
    EXPECT_EQ(System().Command(eTag("idle"), ANM_START, 1.0f, 0, 9)->Variant(), 1u) << "clamped to the last";
}

TEST_F(AnimationSystem, CopiesStartAutostartAnimationsAndStatesSaveAndRestore)
{
    File("fan", KvAnmTest::Moving(11, {"body"}));
    Make(Skeleton("{sequence \"fan\" {file \"/anim/fan\"} {autostart}} {sequence \"walk\" {file \"/anim/walk\"} {store}}"));
    EXPECT_TRUE(System().Animators().empty()) << "never on the prototype";
    eHeld<eEntity> copy(static_cast<eEntity*>(entity->Instantiate(2)));
    Bone::eAnimationSystem& copied = copy->Animations();
    ASSERT_EQ(copied.Animators().size(), 1u);
    EXPECT_TRUE(copied.Animators()[0]->IsLooped());
    EXPECT_EQ(copied.FindAnimation(eTag("walk")), System().FindAnimation(eTag("walk"))) << "definitions are shared";

    copied.Command(eTag("walk"), ANM_START | ANM_LOOP, 2.0f, 5, ANM_ANY_VARIANT);
    for (int i = 0; i < 4; ++i)
        RunAnimationQuantList();
    std::vector<eAnimationState> saved;
    copied.CaptureStates(saved);
    ASSERT_EQ(saved.size(), 1u) << "autostart animations are not saved";
    EXPECT_EQ(saved[0].name, eTag("walk"));
    EXPECT_FLOAT_EQ(saved[0].frame, 10.0f);
    EXPECT_EQ(saved[0].speed, 2.0f);
    EXPECT_EQ(saved[0].loop, 1);
    EXPECT_EQ(saved[0].tag, 5);

    saved.push_back({eTag("walk"), 0.0f, 0.0f, 0, 0});
    saved[1].name = eTag("missing");
    System().ApplyStates(saved);
    Bone::eAnimator* restored = System().Find(eTag("walk"));
    ASSERT_NE(restored, nullptr);
    EXPECT_FLOAT_EQ(restored->Frame(), 10.0f);
    EXPECT_EQ(restored->Speed(), 2.0f);
    EXPECT_EQ(restored->tag, 5);

    // A saved speed of 0 recreates the animator idle at its frame.
    std::vector<eAnimationState> idle = {{eTag("walk"), 7.0f, 0.0f, 0, 0}};
    copied.Stop(eTag("walk"));
    RunAnimationQuantList();
    copied.ApplyStates(idle);
    ASSERT_NE(copied.Find(eTag("walk")), nullptr);
    EXPECT_FLOAT_EQ(copied.Find(eTag("walk"))->Frame(), 7.0f);
    EXPECT_FALSE(copied.Find(eTag("walk"))->IsActive());
}

TEST_F(AnimationSystem, FinishingSpeedsUpMatchingStoredAnimations)
{
    File("reload_rifle", KvAnmTest::Moving(11, {"body"}));
    Make(Skeleton("{sequence \"reload_rifle\" {file \"/anim/reload_rifle\"}} {sequence \"walk\" {file \"/anim/walk\"}}"));
    System().Command(eTag("reload_rifle"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT);
    System().Command(eTag("walk"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT);
    FinishAnimationsMatching(*entity, eTag("reload"));
    EXPECT_EQ(System().Find(eTag("reload_rifle"))->Speed(), 100.0f);
    EXPECT_EQ(System().Find(eTag("walk"))->Speed(), 1.0f);
}
}
