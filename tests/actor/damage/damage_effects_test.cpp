#include "../item/item_test_support.h"

#include "actor/damage/damage_effect.h"
#include "base/quant_control.h"
#include "core/console_variable.h"
#include "core/debug_print.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"

#include <memory>
#include <string>
#include <vector>

namespace KvItemTest
{
    class DamageSettings : public eDefinitionFixture
    {
    protected:
        static float Variable(const char* name)
        {
            const Core::ConsoleVariable* v = Core::ConsoleVariable::Find(name);
            return v ? *static_cast<const float*>(v->Value()) : -1.0f;
        }
    };

    TEST_F(DamageSettings, FileSetsFactorsAndCurvesAndKeepsWhatItLacks)
    {
        Put("set/damage.set", R"({damage {energy_per_projective 2} {energy_per_health 0.5} {energy_per_blastwave 4}
            {blast_to_health_scale {0 0} {10 1}} {brinell_hardness_multiplier {5 0.8}} {unknown_key 1 {2}}})");
        Mount();
        Damage::LoadSettings();
        EXPECT_FLOAT_EQ(Variable("g_energyperprojective"), 2.0f);
        EXPECT_FLOAT_EQ(Variable("g_energyperhealth"), 0.5f);
        EXPECT_FLOAT_EQ(Variable("g_energyperblastwave"), 4.0f);
        EXPECT_FLOAT_EQ(Damage::BlastToHealthScale(5.0f), 0.5f);
        EXPECT_FLOAT_EQ(Damage::BrinellHardnessMultiplier(100.0f), 0.8f) << "one point everywhere";
        EXPECT_FLOAT_EQ(Damage::ProjectiveHealthScale(1.0f), 0.0f) << "an absent curve is empty at first";

        struct Case
        {
            const char* file;
            const char* why;
        };
        const Case cases[] = {
            {"{damage {energy_per_health 0}}", "a zero factor divides conversions by zero"},
            {"{damage {energy_per_health -1}}", "a negative factor"},
            {"{damage {energy_per_health 1} {blast_to_health_scale {1}}}", "a point of one number"},
            {"{damage {blast_to_health_scale {0 0} {1 1}}", "truncated"},
            {"{other {energy_per_health 1}}", "wrong signature"},
        };
        for (const Case& c : cases)
        {
            Put("set/damage.set", c.file);
            Mount();
            Debug::eOutputCapture capture;
            Damage::LoadSettings();
            EXPECT_NE(capture.Text().find("damage settings are not read"), std::string::npos) << c.why;
            EXPECT_FLOAT_EQ(Variable("g_energyperhealth"), 0.5f) << c.why << ": nothing half-taken";
            EXPECT_FLOAT_EQ(Damage::BlastToHealthScale(5.0f), 0.5f) << c.why;
        }

        Put("set/damage.set", "{damage {energy_per_health 0.25}}");
        Mount();
        Damage::LoadSettings();
        EXPECT_FLOAT_EQ(Variable("g_energyperhealth"), 0.25f);
        EXPECT_FLOAT_EQ(Variable("g_energyperprojective"), 2.0f) << "an absent factor keeps the earlier load's";
        EXPECT_FLOAT_EQ(Damage::BlastToHealthScale(5.0f), 0.5f) << "an absent curve keeps the earlier load's";
    }

    // A running effect that lives a given number of steps and may set off another on its first.
    class eTestEffect;
    class eTestDesc : public Damage::eEffectDesc
    {
    public:
        int32_t Kind() const override { return Damage::kBlastwave; }
        Damage::eEffect* CreateEffect() const override;
        std::unique_ptr<Damage::eEffectDesc> Clone() const override { return std::make_unique<eTestDesc>(*this); }
        int lifetime = 1;
        const eTestDesc* chained = nullptr;
        std::vector<uint32_t>* stepped = nullptr;
    };
    class eTestEffect : public Damage::eEffect
    {
    public:
        explicit eTestEffect(const eTestDesc& desc) : desc(desc) {}
        const Damage::eEffectDesc* Desc() const override { return &desc; }
        void Start() override { ++started; }
        bool Step() override
        {
            desc.stepped->push_back(serial);
            if (desc.chained && steps == 0)
            {
                const float up[3] = {0, 0, 1};
                desc.chained->Apply(position, up, attack);
            }
            return ++steps < desc.lifetime;
        }
        eTestDesc desc;
        int steps = 0;
        int started = 0;
    };
    Damage::eEffect* eTestDesc::CreateEffect() const { return eReferenced::New<eTestEffect>(*this); }

    class DamageEffects : public eDefinitionFixture
    {
    protected:
        void SetUp() override { Core::QuantControl().ResetClock(); }
        static std::string Saved()
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                Damage::WriteEffects(writer);
                writer.Close();
            }
            return out.Content();
        }
        static void Restore(const std::string& text)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            Damage::ReadEffects(reader);
            reader.Close();
        }
    };

    TEST_F(DamageEffects, StepOrderPendingEffectsAndSerials)
    {
        std::vector<uint32_t> stepped;
        eTestDesc shortLived;
        shortLived.stepped = &stepped;
        eTestDesc longLived = shortLived;
        longLived.lifetime = 3;
        eTestDesc chain = shortLived;
        chain.lifetime = 2;
        chain.chained = &longLived;
        const float at[3] = {0, 0, 0}, up[3] = {0, 0, 1};
        Scene::eAttackRef attack;
        shortLived.Apply(at, up, attack);   // 1: dropped in its first step
        chain.Apply(at, up, attack);        // 2: sets off 4 during the step
        longLived.Apply(at, up, attack);    // 3
        EXPECT_EQ(Damage::LastEffectSerial(), 3u) << "serials from 1 after the clock reset";

        Damage::DamageQuant();
        EXPECT_EQ(stepped, (std::vector<uint32_t>{1, 2, 3})) << "the effect added in the step waits";
        ASSERT_EQ(Damage::ActiveEffectCount(), 3u);
        EXPECT_EQ(Damage::ActiveEffect(0)->serial, 2u);
        EXPECT_EQ(Damage::ActiveEffect(2)->serial, 4u) << "after all that were active";
        EXPECT_EQ(static_cast<eTestEffect*>(Damage::ActiveEffect(2))->started, 1) << "started at once";

        stepped.clear();
        Damage::DamageQuant();
        EXPECT_EQ(stepped, (std::vector<uint32_t>{2, 3, 4}));
        Damage::ClearEffects();
        EXPECT_EQ(Damage::ActiveEffectCount(), 0u);

        Core::QuantControl().ResetClock();
        shortLived.Apply(at, up, attack);
        EXPECT_EQ(Damage::LastEffectSerial(), 1u);
    }

    TEST_F(DamageEffects, NearestEffectWithinOneMetre)
    {
        std::vector<uint32_t> stepped;
        eTestDesc desc;
        desc.stepped = &stepped;
        const float up[3] = {0, 0, 1};
        const float far[3] = {0.9f, 0, 0}, near[3] = {0.5f, 0, 0}, away[3] = {20.0f, 0, 0};
        Scene::eAttackRef attack;
        desc.Apply(far, up, attack);
        desc.Apply(near, up, attack);
        const float origin[3] = {0, 0, 0};
        ASSERT_NE(Damage::FindNearestEffect(origin, Damage::kBlastwave), nullptr);
        EXPECT_FLOAT_EQ(Damage::FindNearestEffect(origin, Damage::kBlastwave)->position[0], 0.5f);
        EXPECT_EQ(Damage::FindNearestEffect(origin, Damage::kFire), nullptr);
        Damage::ClearEffects();
        desc.Apply(away, up, attack);
        EXPECT_EQ(Damage::FindNearestEffect(origin, Damage::kBlastwave), nullptr);
    }

    TEST_F(DamageEffects, DescriptionsByKindName)
    {
        struct Case
        {
            const char* text;
            int32_t kind;
            const char* error;
        };
        const Case cases[] = {
            {"BlastWave {radius 5} {power {1 2}}", Damage::kBlastwave, nullptr},
            {"fire", Damage::kFire, nullptr},
            {"flash {time 2}", Damage::kFlash, nullptr},
            {"cumulative {length 3}", Damage::kKindNone, nullptr},
            {"projective", 0, "Unsupported damage effect"},
            {"Health", 0, "Unsupported damage effect"},
            {"lightning", 0, "Unknown damage effect type"},
            {"\"blastwave\"", 0, ""},
            {"fire {radius", 0, ""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(c.text);
                auto desc = Damage::CreateEffectDesc(reader);
                reader.Close();
                ASSERT_EQ(c.error, nullptr);
                EXPECT_EQ(desc->Kind(), c.kind);
                IO::eMemoryStream out;
                {
                    eSDLWriter writer(out);
                    Damage::WriteEffectDesc(*desc->Clone(), writer);
                    writer.Close();
                }
                eSDLReader again(eSDLReader::ERROR_EXCEPTION);
                again.OpenText(out.Content());
                auto back = Damage::CreateEffectDesc(again);
                IO::eMemoryStream twice;
                {
                    eSDLWriter writer(twice);
                    Damage::WriteEffectDesc(*back, writer);
                    writer.Close();
                }
                EXPECT_EQ(twice.Content(), out.Content()) << "the body is kept as read";
            }
            catch (const eSDLError& error)
            {
                ASSERT_NE(c.error, nullptr) << error.what();
                EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
            }
        }
    }

    TEST_F(DamageEffects, DamagesBlockRoundTripAndMalformedBlocks)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText("blastwave {radius 6} {power 40}");
        auto blast = Damage::CreateEffectDesc(reader);
        const float at[3] = {10, 20, 3}, up[3] = {0, 0, 1};
        Scene::eAttackRef attack;
        blast->Apply(at, up, attack);
        blast->Apply(up, up, attack);
        const std::string saved = Saved();
        EXPECT_NE(saved.find("Position"), std::string::npos) << saved;
        EXPECT_EQ(saved.find("Attack"), std::string::npos) << "no weapon stuff: no Attack block";
        Damage::ClearEffects();

        Restore(saved);
        ASSERT_EQ(Damage::ActiveEffectCount(), 2u);
        EXPECT_FLOAT_EQ(Damage::ActiveEffect(0)->position[1], 20.0f) << "list order kept";
        EXPECT_EQ(Saved(), saved) << "byte for byte";
        Damage::DamageQuant();
        EXPECT_EQ(Damage::ActiveEffectCount(), 0u) << "kinds without behaviour end at their first step";

        struct Case
        {
            std::string text;
            const char* error;
        };
        std::string many;
        for (int i = 0; i < 70000; ++i)
            many += "{fire}{data}";
        const Case cases[] = {
            {"{blastwave}{info {Position 1 2 3}}", "unexpected token"},
            {"{blastwave}", ""},
            {"{blastwave {radius 1}", ""},
            {"{projective}{data}", "Unsupported damage effect"},
            {"{cumulative}{data}", "Unsupported damage effect"},
            {"{fire}{data {Position 1 nan 3}}", ""},
            {"{fire}{data {Position 1 2}}", ""},
            {"{fire}{data} {fire}{data {Position", ""},
            {many, "Too many effects"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text.substr(0, 60));
            try
            {
                Restore(c.text);
                ADD_FAILURE() << "read";
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
            }
            EXPECT_EQ(Damage::ActiveEffectCount(), 0u) << "a block that does not read adds nothing";
        }
    }
}
