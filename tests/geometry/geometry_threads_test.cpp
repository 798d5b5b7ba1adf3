// The scene update runs the geometry on several worker threads at once: the same queries on four
// threads must give exactly the answers of one thread (no shared scratch results).
#include "geometry/geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace GeometryThreadsTest
{
struct Scene
{
    std::vector<std::unique_ptr<eBoundingObject>> objects;
    eDynamicCompoundVolume dynamic;
};

Scene MakeScene()
{
    Scene s;
    uint32_t state = 99;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<float>((state >> 8) % 2000) / 100.0f - 10.0f;
    };
    for (int i = 0; i < 24; ++i)
    {
        const GenericVec2 c{next(), next()};
        switch (i % 6)
        {
        case 0: s.objects.push_back(std::make_unique<eBoundingCircle2>(c, 1 + next() / 10)); break;
        case 1: s.objects.push_back(std::make_unique<eBoundingObb2>(c, GenericVec2{0.6f, 0.8f}, GenericVec2{3, 1})); break;
        case 2: s.objects.push_back(std::make_unique<eBoundingCapsule2>(c, c + GenericVec2{next(), next()}, 1.0f)); break;
        case 3:
        {
            const std::vector<GenericVec2> v = {c, c + GenericVec2{4, 0}, c + GenericVec2{2, 3}};
            s.objects.push_back(std::make_unique<eBoundingPolygon2>(v, c, 0.5f));
            break;
        }
        case 4: s.objects.push_back(std::make_unique<eBoundingLozenge3>(GenericVec3{c.x, c.y, 0}, Matrix3::Identity(), 3.0f, 2.0f, 1.0f)); break;
        default: s.objects.push_back(std::make_unique<eBoundingSphere3>(GenericVec3{c.x, c.y, next()}, 2.0f)); break;
        }
    }
    auto part = std::make_unique<eDynamicLozenge>();
    part->length = 4;
    part->width = 2;
    part->radius = 1;
    s.dynamic.parts.push_back(std::move(part));
    return s;
}

// Every answer as raw bits.
std::vector<uint32_t> Answers(const Scene& s)
{
    std::vector<uint32_t> out;
    for (const auto& a : s.objects)
        for (const auto& b : s.objects)
        {
            out.push_back(ObjectsIntersect(a->TypeCode(), *a, b->TypeCode(), *b));
            if (a->TypeCode() < 0x20 && b->TypeCode() < 0x20)
            {
                const float d = AreaDistance(static_cast<const eBoundingArea&>(*a), static_cast<const eBoundingArea&>(*b));
                uint32_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                out.push_back(bits);
            }
            if (b->TypeCode() >= 0x20)
                out.push_back(DynamicVolumeIntersect(s.dynamic, static_cast<const eBoundingVolume&>(*b)));
        }
    return out;
}
uint32_t Fnv1a(const std::vector<uint32_t>& words)
{
    uint32_t h = 2166136261u;
    for (const uint32_t w : words)
        for (int i = 0; i < 4; ++i)
        {
            h ^= (w >> (8 * i)) & 0xffu;
            h *= 16777619u;
        }
    return h;
}
} // namespace GeometryThreadsTest

TEST(GeometryThreads, FourThreadsAnswerLikeOne)
{
    using namespace GeometryThreadsTest;
    const Scene scene = MakeScene();
    const std::vector<uint32_t> expected = Answers(scene);
    // The same bits on every machine of a battle.
    EXPECT_EQ(Fnv1a(expected), 0x3f5bbe64u) << std::hex << Fnv1a(expected);
    std::vector<std::vector<uint32_t>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
            {
                results[t] = Answers(scene);
                if (results[t] != expected)
                    return;
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(results[t], expected) << "thread " << t;
}
