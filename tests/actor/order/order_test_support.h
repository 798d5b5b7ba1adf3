#pragma once
// The orders tests' battlefield: two foot soldiers with brains on open ground, stepped 30 ms at a
// time as the brain steps its orders, with bones to add and the master's commands to watch.

#include "actor/actor_test_support.h"

#include "actor/brain/brain.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/order/order.h"
#include "actor/pather/collision_resolver.h"
#include "actor/pather/path_request.h"
#include "base/quant_control.h"
#include "entity/bone.h"
#include "entity/entity_network.h"
#include "entity/skeleton.h"
#include "scene/terrain_type.h"

#include <memory>
#include <vector>

namespace KvOrderTest
{
    using Foot = Actor::eChassisFoot;

    class eSoldierFixture : public KvActorTest::eActorFixture
    {
    protected:
        void SetUp() override
        {
            KvActorTest::eActorFixture::SetUp();
            Scene::LoadBuiltInTerrainTypes();
            Core::QuantControl().SetStep(30);
            Core::QuantControl().SetCounter(1000);
            Pather::CollisionResolver().Clear();
            Entity::NetworkRole() = {};
            Pather::ClipperSource() = [](uint8_t, Pather::eClipBoxes&) { return false; };
            actor = MakeSoldier({100.0f, 100.0f});
            foot = static_cast<Foot*>(&actor->Chassis());
            target = MakeSoldier({300.0f, 100.0f});
        }
        void TearDown() override
        {
            Entity::SetCommandSink(nullptr);
            Entity::NetworkRole() = {};
            for (eActor* a : {actor, target})
            {
                a->SetBrain(nullptr);
                a->SetChassis(nullptr);
                a->Release();
            }
            Pather::CollisionResolver().Clear();
            Pather::ClipperSource() = nullptr;
            KvActorTest::eActorFixture::TearDown();
        }

        static eActor* MakeSoldier(const GenericVec2& at)
        {
            auto* soldier = eReferenced::New<eActor>();
            auto* chassis = eReferenced::New<Foot>();
            soldier->SetChassis(chassis);
            soldier->actorState |= eActor::OPERATABLE;
            chassis->SetModeSynced(1, 0.1f, 0.01f);
            soldier->SetBrain(eReferenced::New<Actor::eBrain>());
            soldier->placement.o = {at.x, at.y, 0.0f};
            soldier->SetMatrix(1, 0);
            return soldier;
        }
        void Place(const GenericVec2& at)
        {
            actor->placement.o = {at.x, at.y, 0.0f};
            actor->SetMatrix(1, 0);
        }
        GenericVec2 At() const { return {actor->placement.o.x, actor->placement.o.y}; }
        eBone* AddBone(eActor& entity, const char* name, const GenericVec3& at, const GenericVec3& forward)
        {
            eSkeleton* skeleton = entity.EnsureSkeleton();
            eBone* bone = eReferenced::New<eBone>();
            bone->name = eTag(name);
            Matrix4x3 local;
            local.x = forward;
            local.y = {-forward.y, forward.x, 0.0f};
            local.o = at;
            bone->SetTransform(local);
            // The skeleton holds its bones from here on, placed with the entity.
            eBone::AttachTo(bone, skeleton);
            entity.SetMatrix(1, 0);
            return bone;
        }

        // Steps the order as the brain would, 30 ms a step, until it ends; its result, or -1 when it
        // still runs after the steps.
        int32_t Run(Order::eOrder& order, int32_t steps)
        {
            for (int32_t s = 0; s < steps; ++s)
            {
                foot->BeginStateQuant();
                const int32_t r = order.Process();
                Core::QuantControl().SetCounter(Core::CurrentQuant() + 30);
                if (r != 0)
                    return r;
            }
            return -1;
        }

        static std::unique_ptr<Order::eOrder> Owned(Order::eOrder* order, eActor* owner)
        {
            order->SetOwner(owner);
            return std::unique_ptr<Order::eOrder>(order);
        }

        // The commands the master sends while the test runs.
        void BeMaster()
        {
            Entity::NetworkRole().serverProcessMaster = true;
            sent.clear();
            Entity::SetCommandSink([this](const Entity::eCommand& command) { sent.push_back(command); });
        }

        std::vector<Entity::eCommand> sent;
        eActor* actor = nullptr;
        eActor* target = nullptr;
        Foot* foot = nullptr;
    };

}
