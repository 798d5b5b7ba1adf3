#include <gtest/gtest.h>

#include "renderer_fixture.h"
#include "zel/render/device/hw_objects.h"
#include "zel/render/render_options.h"
#include "zel/render/render_state_cache.h"

#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace
{
    using namespace Render;

    class StateCaches : public KvRenderTest::eRendererFixture
    {
    protected:
        void TearDown() override
        {
            RenderOptions() = saved;
            eRendererFixture::TearDown();
        }
        eRenderOptions saved = RenderOptions();
    };

    TEST_F(StateCaches, KeysPackTheDescriptionFromTheOptions)
    {
        RenderOptions().anisotropy = 8;
        EXPECT_EQ(SamplerKey(4, 0, 0), 0x3104u);
        EXPECT_EQ(SamplerKey(2, 1, 0), 0x112u);  // no anisotropy bits below filter 4
        EXPECT_EQ(SamplerKey(3, 2, 1), 0x10123u);

        RenderOptions().multisample = 0;
        EXPECT_EQ(BlendKey(3, 15, true), BlendKey(3, 15, false));
        RenderOptions().multisample = 4;
        RenderOptions().alphaToCoverage = true;
        EXPECT_EQ(BlendKey(3, 15, true), 0x10F0003u);
        RenderOptions().hdr = true;
        EXPECT_EQ(BlendKey(6, 15, false), BlendKey(7, 15, false));
        RenderOptions().hdr = false;
        EXPECT_NE(BlendKey(6, 15, false), BlendKey(7, 15, false));

        EXPECT_EQ(RasterizerKey(1, 1, true, 3.7f, 2), 1u | 1u << 2 | 0x10u | 3u << 5 | 2u << 13);
        EXPECT_EQ(RasterizerKey(0, 0, false, std::nanf(""), 1e30f), 0u);
    }

    TEST_F(StateCaches, DescriptionsFollowTheKeys)
    {
        RenderOptions().anisotropy = 8;
        RenderOptions().mipBias = -0.5f;
        auto* sampler = static_cast<eStateSamplerObject*>(GetSamplerState(4, 5, 0));
        ASSERT_NE(sampler, nullptr);
        EXPECT_EQ(sampler->desc.maxAnisotropy, 8u);
        EXPECT_EQ(sampler->desc.addressU, 1u);  // unknown address modes clamp
        EXPECT_EQ(sampler->desc.lodBias, -0.5f);
        EXPECT_EQ(static_cast<eStateSamplerObject*>(GetSamplerState(2, 0, 0))->desc.maxAnisotropy, 0u);

        struct Case
        {
            uint32_t mode, operation, source, destination;
        };
        const Case kCases[] = {{0, 0, 1, 0}, {4, 1, 6, 7}, {5, 1, 1, 7}, {7, 1, 1, 1}, {8, 5, 1, 1},
                               {9, 1, 4, 0}, {10, 1, 4, 2}, {11, 3, 6, 8}, {12, 4, 6, 8}};
        for (const Case& c : kCases)
        {
            auto* blend = static_cast<eStateBlendObject*>(GetBlendState(c.mode, 8, false));
            ASSERT_NE(blend, nullptr);
            EXPECT_EQ(blend->desc.operation, c.operation) << c.mode;
            EXPECT_EQ(blend->desc.sourceFactor, c.source) << c.mode;
            EXPECT_EQ(blend->desc.destinationFactor, c.destination) << c.mode;
            EXPECT_EQ(blend->writeMask, 8u);
        }

        auto* slopeOnly = static_cast<eStateRasterizerObject*>(GetRasterizerState(1, 1, false, 0, 2));
        EXPECT_EQ(slopeOnly->desc.depthBias, 0.f);
        EXPECT_EQ(slopeOnly->desc.slopeScaledDepthBias, 0.f);
        auto* biased = static_cast<eStateRasterizerObject*>(GetRasterizerState(2, 1, true, 2, 3));
        EXPECT_EQ(biased->desc.depthBias, -40.f);
        EXPECT_EQ(biased->desc.slopeScaledDepthBias, -3.f);
        EXPECT_EQ(biased->desc.cullMode, 2u);
        EXPECT_TRUE(biased->desc.multisample);
    }

    TEST_F(StateCaches, ObjectsAreSharedByKeyAndRemadeAfterADeviceReset)
    {
        eHwStateBlend* blend = GetBlendState(4, 15, false);
        eHwStateSampler* sampler = GetSamplerState(2, 0, 0);
        eHwStateRasterizer* rasterizer = GetRasterizerState(1, 1, false, 0, 0);
        EXPECT_EQ(GetBlendState(4, 15, false), blend);
        EXPECT_EQ(GetSamplerStateByKey(SamplerKey(2, 0, 0)), sampler);
        const uint64_t serials[3] = {blend->bindingSerial, sampler->bindingSerial, rasterizer->bindingSerial};
        const size_t keys = BlendStateKeyCount();

        Reacquire();
        EXPECT_NE(GetBlendState(4, 15, false)->bindingSerial, serials[0]);
        EXPECT_NE(GetSamplerState(2, 0, 0)->bindingSerial, serials[1]);
        EXPECT_NE(GetRasterizerState(1, 1, false, 0, 0)->bindingSerial, serials[2]);
        EXPECT_EQ(BlendStateKeyCount(), keys);  // the keys stay
    }

    TEST_F(StateCaches, ThreadsMissingOneKeyTogetherLeaveOneObject)
    {
        // Objects of earlier tests were dropped at their device release, so every thread may miss.
        constexpr int kThreads = 8;
        std::vector<std::set<const void*>> seen(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int repeat = 0; repeat < 50; ++repeat)
                    for (uint32_t filter = 1; filter <= 3; ++filter)
                        for (uint32_t address = 0; address <= 2; ++address)
                            seen[size_t(t)].insert(GetSamplerState(filter, address, 0));
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[size_t(t)], seen[0]);
        EXPECT_EQ(seen[0].size(), 9u);
    }
}
