#pragma once
// An entity that records its notifications, with a skeleton read from text and animation files in
// the test's resource tree; steps of 20 ms; the animation list emptied before and after.

#include <string>
#include <vector>

#include "anm_builder.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "entity/animation.h"
#include "entity/skeleton.h"
#include "entity_test_support.h"

namespace KvAnimationTest
{
    class eProbe : public eEntity
    {
    public:
        // Names are read at once: a command's name may be a temporary of its caller.
        void Notify(const eNotification& notification) override
        {
            const auto* name = reinterpret_cast<const eTag*>(notification.b);
            if (notification.type == NOTIFY_ANIMATION_END)
                notes.push_back("end " + name->ToString() + " " + std::to_string(int32_t(notification.a)));
            else if (notification.type == NOTIFY_ANIMATION_EVENT)
                notes.push_back("event " + reinterpret_cast<const eTag*>(notification.a)->ToString() + " " + name->ToString());
            eEntity::Notify(notification);
        }
        // "end <name> <tag>" or "event <animation> <event>".
        const std::vector<std::string>& Notes() const { return notes; }
        std::vector<std::string> notes;
    };

    class eAnimationFixture : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            ClearAnimationQuantList();
            Core::QuantControl().SetStep(20);
        }
        void TearDown() override
        {
            if (entity)
                entity->Release();
            ClearAnimationQuantList();
            Core::QuantControl().SetStep(1);
            eEntityFixture::TearDown();
        }
        // An entity whose skeleton reads the text (the blocks of a "Skeleton" block).
        eProbe& Make(const std::string& skeletonText)
        {
            if (entity)
                entity->Release();
            entity = eReferenced::New<eProbe>();
            eSDLReader reader;
            reader.OpenText(skeletonText);
            entity->EnsureSkeleton()->Read(reader);
            reader.Close();
            return *entity;
        }
        Bone::eAnimationSystem& System() { return *entity->skeleton->animations; }
        // The text of a "Skeleton" block's content with one animation block on the root and bones.
        static std::string Skeleton(const std::string& animations, const std::string& bones = "{Bone {Name \"body\"}}")
        {
            return "{Animation " + animations + "} " + bones;
        }
        void File(const std::string& name, const std::string& bytes) { data.Resource("anim/" + name + ".anm", bytes); }
        eBone& BoneNamed(const char* name) { return *entity->skeleton->FindBone(eTag(name)); }

        eProbe* entity = nullptr;
    };
}
