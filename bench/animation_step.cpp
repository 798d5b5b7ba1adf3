// The animation phase of a step: 500 skeletons of 30 animated bones playing a looping sequence
// through the animation quant list, beside a textbook loop that slerps the same keys into the same
// number of matrices (the reference: no systems, no bone tree, no change tracking).
#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "base/quant_control.h"
#include "entity/animation.h"
#include "entity/binary_animation.h"
#include "entity/bone.h"
#include "entity/state_animation.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    constexpr int kSkeletons = 500;
    constexpr int kBones = 30;
    constexpr int kFrames = 51;

    void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
    void I32(std::string& out, int32_t v) { Put(out, &v, 4); }
    void F32(std::string& out, float v) { Put(out, &v, 4); }

    // Every bone turns about z and slides along x over the frames.
    std::string File()
    {
        std::string out = "EANM";
        I32(out, 0x30000);
        out += "FRMS";
        I32(out, kFrames);
        out += "BMAP";
        I32(out, kBones);
        for (int b = 0; b < kBones; ++b)
        {
            const std::string name = "bone" + std::to_string(b);
            I32(out, int32_t(name.size()));
            out += name;
        }
        for (int f = 0; f < kFrames; ++f)
        {
            out += "FRMN";
            I32(out, f);
            for (int b = 0; b < kBones; ++b)
            {
                out += "BONE";
                I32(out, b);
                out += "MATR";
                const float a = 0.03f * float(f * (b + 1) % 97);
                const float m[12] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1, float(f), float(b), 0};
                for (float v : m)
                    F32(out, v);
            }
        }
        return out;
    }

    eBinaryAnimation& Animation()
    {
        static eBinaryAnimation* animation = [] {
            auto* a = eReferenced::New<eBinaryAnimation>();
            const std::string bytes = File();
            a->Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            return a;
        }();
        return *animation;
    }

    void AnimationQuantList(benchmark::State& state)
    {
        Core::QuantControl().SetStep(20);
        eBinaryAnimation& file = Animation();
        Bone::eAnimationSystem prototype;
        auto* walk = new Bone::eStateAnimation();
        walk->name = eTag("walk");
        walk->speed = 0.05f;
        file.AddRef();
        walk->variants.push_back(&file);
        prototype.AddAnimation(walk);
        std::vector<eBone*> roots;
        for (int s = 0; s < kSkeletons; ++s)
        {
            eBone* root = eReferenced::New<eBone>();
            for (int b = 0; b < kBones; ++b)
            {
                eBone* bone = eReferenced::New<eBone>();
                bone->name = eTag("bone" + std::to_string(b));
                eBone::AttachTo(bone, root);
            }
            root->SetAnimationSystem(prototype);
            root->Animations().Command(eTag("walk"), ANM_START | ANM_LOOP, 1.0f, 0, ANM_ANY_VARIANT);
            roots.push_back(root);
        }
        for (auto _ : state)
            RunAnimationQuantList();
        state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
        for (eBone* root : roots)
            root->Release();
        ClearAnimationQuantList();
    }

    // The textbook way: find the two records, slerp each bone's keys, write its matrix.
    Quaternion Slerp(Quaternion a, const Quaternion& b, float t)
    {
        float cosine = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
        if (cosine < 0)
        {
            a = {-a.w, -a.x, -a.y, -a.z};
            cosine = -cosine;
        }
        float wa = 1 - t, wb = t;
        if (cosine < 0.9995f)
        {
            const float angle = std::acos(cosine), s = std::sin(angle);
            wa = std::sin((1 - t) * angle) / s;
            wb = std::sin(t * angle) / s;
        }
        Quaternion q{a.w * wa + b.w * wb, a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb};
        const float n = 1.0f / std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
        return {q.w * n, q.x * n, q.y * n, q.z * n};
    }

    void TextbookLoop(benchmark::State& state)
    {
        const eBinaryAnimation& file = Animation();
        std::vector<Matrix4x3> matrices(size_t(kSkeletons) * kBones);
        std::vector<float> frames(kSkeletons, 0.0f);
        for (auto _ : state)
        {
            for (int s = 0; s < kSkeletons; ++s)
            {
                float& frame = frames[size_t(s)];
                const int a = int(frame), b = a + 1 < kFrames ? a + 1 : a;
                const float t = frame - float(a);
                const eBinaryAnimation::Frame& ra = file.frames[size_t(a)];
                const eBinaryAnimation::Frame& rb = file.frames[size_t(b)];
                for (int i = 0; i < kBones; ++i)
                {
                    const eBinaryAnimation::Key& ka = file.keys[size_t(ra.firstKey + i)];
                    const eBinaryAnimation::Key& kb = file.keys[size_t(rb.firstKey + i)];
                    eBinaryAnimation::Key key;
                    key.rotation = Slerp(ka.rotation, kb.rotation, t);
                    key.position = ka.position + (kb.position - ka.position) * t;
                    matrices[size_t(s * kBones + i)] = KeyMatrix(key, false);
                }
                frame += 1.0f;
                if (frame > float(kFrames - 1))
                    frame = 0.0f;
            }
            benchmark::DoNotOptimize(matrices.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
    }
}

BENCHMARK(AnimationQuantList)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextbookLoop)->Unit(benchmark::kMicrosecond);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"AnimationQuantList", "TextbookLoop"}})
