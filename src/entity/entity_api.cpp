#include "entity/entity_api.h"

#include <cmath>
#include <memory>
#include <vector>

#include "core/report.h"
#include "entity/body_simulator.h"
#include "entity/bone.h"
#include "entity/entity_manager.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/interaction/spatial_area.h"
#include "entity/interaction/spatial_storage.h"
#include "entity/interaction_info.h"
#include "entity/linker.h"
#include "entity/placer.h"
#include "base/quant_control.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "geometry/bounding_intersect.h"
#include "geometry/bounding_object.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace Entity
{
    namespace
    {
        constexpr float kPi = 3.14159265358979f;
        constexpr int32_t kRings = 50;
        // Metres per second to units per quant: 20 units a metre, 1000 quants a second.
        constexpr float kImpulseScale = 0.02f;
        constexpr float kFalldownHeight = 10.0f;
        constexpr float kWreckTilt = 70.0f * kPi / 180.0f;
        constexpr uint32_t kObstacleQueryKind = 128;
        constexpr uint32_t kBodyPartner = 1;

        eRigidBody* BodyOf(eGameEntity& entity) { return entity.simulator ? &entity.simulator->body : nullptr; }

        // The entity's bounding object moved to test positions, and what counts as in the way there.
        class ePlacementTest
        {
        public:
            ePlacementTest(eGameEntity& entity, const GenericVec3& start, float keepAway)
                : entity(entity), start(start), keepAway(keepAway)
            {
                const Entity::eArea* area = FirstArea();
                if (area && !(entity.classBits & eEntity::CLASS_VEHICLE))
                {
                    shape = area->shape->Clone();
                    eBoundingCircle2 circle;
                    static_cast<const eBoundingArea&>(*shape).BoundingCircle(circle);
                    radius = circle.radius;
                    flat = true;
                }
                else
                {
                    radius = entity.Radius();
                    shape = std::make_unique<eBoundingSphere3>(entity.placement.o, radius);
                }
            }

            float Radius() const { return radius; }

            // Lenient: nothing but the entity itself in the way. Strict: only the entity's own
            // areas in the way. Both leave the entity's own areas out, which stand where it is now.
            bool IsFree(const GenericVec3& p)
            {
                shape->MoveTo(p);
                if (keepAway > 1e-5f && KeepAwayTouched())
                    return false;
                std::vector<::eArea*> found;
                if (FirstArea())
                    eSpatialQuery(&ObstacleStorage(), shape.get(), kObstacleQueryKind, kSpatialObstacle).Collect(found);
                else
                    eSpatialQuery(&ContactStorage(), shape.get(), 0, kBodyPartner).Collect(found);
                for (const ::eArea* a : found)
                    if (a->owner != &entity)
                        return false;
                return true;
            }

        private:
            const Entity::eArea* FirstArea() const
            {
                for (const Entity::eArea& area : entity.areas)
                    if (area.shape)
                        return &area;
                return nullptr;
            }

            bool KeepAwayTouched() const
            {
                if (flat)
                {
                    const eBoundingCircle2 around(GenericVec2(start.x, start.y), keepAway);
                    const auto& own = static_cast<const eBoundingArea&>(*shape);
                    return AreasIntersect(own.TypeCode(), own, around.TypeCode(), around);
                }
                const eBoundingSphere3 around(start, keepAway);
                return ObjectsIntersect(shape->TypeCode(), *shape, around.TypeCode(), around);
            }

            eGameEntity& entity;
            GenericVec3 start;
            float keepAway;
            std::unique_ptr<eBoundingObject> shape;
            float radius = 0.0f;
            bool flat = false;
        };
    }

    eApiHooks& ApiHooks()
    {
        static eApiHooks hooks;
        return hooks;
    }

    void ProcessView(eEntity& entity, int32_t action, const eTag& viewName, bool useShadow, const eTag& boneName)
    {
        eBone* bone = useShadow && entity.shadowSkeleton ? static_cast<eBone*>(entity.shadowSkeleton)
                                                         : static_cast<eBone*>(entity.skeleton);
        if (!bone)
            return;
        if (!boneName.IsEmpty())
        {
            eBone* found = bone->FindBone(boneName);
            if (!found)
            {
                WarningString(eReportPlace{"EntityAPI", 0}, eFormat("bone %1% not present in entity %2%")
                                                                 .Arg(boneName.ToString())
                                                                 .Arg(DescribeEntity(&entity))
                                                                 .Text());
                return;
            }
            bone = found;
        }
        ProcessViews(*bone, action, viewName);
    }

    void ProcessViews(eBone& root, int32_t action, const eTag& viewName)
    {
        if (action < 0 || action > 4)
        {
            WarningString(eReportPlace{"EntityAPI", 0}, eFormat("Unimplemented ProcessView() action = %1%").Arg(action).Text());
            return;
        }
        root.ForEachView([&](eView& view, eBone&) {
            if (!viewName.IsEmpty() && view.name != viewName)
                return;
            switch (action)
            {
                case 0: view.Control(5); break;
                case 1: view.Control(6); break;
                case 2: view.Control(2); break;
                case 3: view.flags &= ~eView::HIDDEN; break;
                default: view.flags |= eView::HIDDEN; break;
            }
        });
    }

    void EnableBone(eGameEntity& entity, const eTag& boneName, bool enable, bool force)
    {
        eBone* bone = entity.skeleton ? entity.skeleton->FindBone(boneName) : nullptr;
        if (!bone || (bone->HasFlag(eBone::ENABLED) == enable && !force))
            return;
        bone->SetMovable(enable);
        bone->SetVisible(enable);
        for (Entity::eVolume& volume : entity.volumes)
        {
            if (volume.bone != bone)
                continue;
            volume.SetDisabled(!enable);
            entity.SwitchAreasByTags(eTags(volume.Name().ToString().c_str(), ' '), enable, false);
        }
        entity.SwitchAreasByTags(eTags(boneName.ToString().c_str(), ' '), enable, false);
    }

    void ImpulsiveForce(eGameEntity& entity, const GenericVec3& point, const GenericVec3& impulse)
    {
        if (!entity.StartSimulation(0, "API:ImpulsiveForce"))
            return;
        if (std::fabs(point.x) <= 1e-5f && std::fabs(point.y) <= 1e-5f && std::fabs(point.z) <= 1e-5f)
            WarningString(eReportPlace{"EntityAPI", 0}, "impulse point for " + DescribeEntity(&entity) + " is zero");
        if (eRigidBody* body = BodyOf(entity))
            body->AddImpulseAtPoint(impulse * kImpulseScale, point);
    }

    void ImpulsiveForce(eGameEntity& entity, const GenericVec3& impulse)
    {
        if (!entity.StartSimulation(0, "API:ImpulsiveForce"))
            return;
        if (eRigidBody* body = BodyOf(entity))
            body->AddImpulseAtPoint(impulse * kImpulseScale, body->GetPosition());
    }

    void AngularVelocity(eGameEntity& entity, const GenericVec3& axis, float turnsPerSecond, bool add)
    {
        if (!entity.StartSimulation(0, "API:AngularVelocity"))
            return;
        eRigidBody* body = BodyOf(entity);
        if (!body)
            return;
        const GenericVec3 direction = Dot(axis, axis) <= 1e-6f ? GenericVec3(0, 0, 1) : axis;
        GenericVec3 v;
        ScaleToLength(v, direction, turnsPerSecond * 2.0f * kPi / 1000.0f);
        if (add)
            v += body->GetAngularVelocity();
        body->SetAngularVelocity(v);
    }

    void Falldown(eEntity& entity, eEntity* instigator)
    {
        auto* game = (entity.classBits & eEntity::CLASS_GAME_ENTITY) ? static_cast<eGameEntity*>(&entity) : nullptr;
        if (game && (game->HasState(eGameEntity::SIMULATING) || game->HasState(eGameEntity::LINKED)))
            return;
        if (game && (entity.classBits & eEntity::CLASS_ACTOR) && ApiHooks().refusesFall &&
            ApiHooks().refusesFall(*game, instigator))
            return;
        Matrix4x3 ground;
        entity.ComputePlacement(ground, nullptr, nullptr);
        const bool nearGround = std::fabs(ground.o.z - entity.placement.o.z) < kFalldownHeight;
        const bool human = (entity.classBits & eEntity::CLASS_HUMAN) != 0;
        if (nearGround || (human && game && ManagerQueries().actorDead && ManagerQueries().actorDead(*game)))
        {
            entity.PlaceAt(nullptr, nullptr);
            return;
        }
        if (human)
        {
            if (game)
            {
                Entity::eInteractionInfo info;
                info.source = instigator && (instigator->classBits & eEntity::CLASS_GAME_ENTITY)
                                  ? static_cast<eGameEntity*>(instigator)
                                  : nullptr;
                static const eTag falldown("falldown");
                game->RaiseEvent(falldown, info);
            }
            return;
        }
        if (!game || !game->StartSimulation(0, "Entity::Falldown"))
            return;
        XRnd::eRandomizer& generator = XRnd::CurrentRandomizer();
        const float r1 = generator.Unit();
        const float r2 = generator.Unit();
        const float r3 = generator.Unit();
        GenericVec3 axis;
        ScaleToLength(axis, GenericVec3(2.0f * r2 - 1.0f, 2.0f * r1 - 1.0f, 0.0f), r3 * 30.0f * kPi / 180.0f / 1000.0f);
        if (eRigidBody* body = BodyOf(*game))
            body->SetAngularVelocity(axis);
    }

    bool IsPlaceFree(eGameEntity& entity, const GenericVec3& position)
    {
        ePlacementTest test(entity, position, 0.0f);
        return test.IsFree(position);
    }

    bool FindFreePlace(eGameEntity& entity, GenericVec3& position, float step, float keepAway)
    {
        ePlacementTest test(entity, position, keepAway);
        if (test.IsFree(position))
            return true;
        if (!(step > 0.0f))
            step = test.Radius();
        const float x0 = position.x, y0 = position.y;
        // Every spot stands on the ground under it: a flat zero would sink entities on hills.
        auto tryAt = [&](float x, float y) {
            position = GenericVec3(x, y, TerrainHeight(x, y));
            return test.IsFree(position);
        };
        for (int32_t k = 1; k <= kRings; ++k)
        {
            const float left = x0 - float(k) * step, right = x0 + float(k) * step;
            for (int32_t j = -(k - 1); j <= k - 1; ++j)
            {
                const float y = y0 + float(j) * step;
                if (tryAt(left, y) || tryAt(right, y))
                    return true;
            }
            const float bottom = y0 - float(k) * step, top = y0 + float(k) * step;
            for (int32_t i = -k; i <= k; ++i)
            {
                const float x = x0 + float(i) * step;
                if (tryAt(x, bottom) || tryAt(x, top))
                    return true;
            }
        }
        return false;
    }

    eGameEntity* CloneEntity(eGameEntity& entity, const GenericVec3& position, bool crew)
    {
        eEntity* spawned = nullptr;
        {
            Core::QuantControl().PushInQuant(true);
            eEntitySpawnInfo info;
            info.SetPrototype(&entity).SetSource(&entity, true).SetPosition(position).SetDirection(entity.placement.x);
            spawned = info.Spawn();
            Core::QuantControl().PopInQuant();
        }
        auto* copy = spawned && (spawned->classBits & eEntity::CLASS_GAME_ENTITY) ? static_cast<eGameEntity*>(spawned) : nullptr;
        if (!copy)
            return nullptr;
        if (crew)
            for (size_t i = 0; i < entity.placer->Count(); ++i)
            {
                const ePlace* place = entity.placer->At(int32_t(i));
                eGameEntity* occupant = place ? place->occupant.Get() : nullptr;
                if (!occupant)
                    continue;
                PushSpawnName(eFormat("ecp-%1%").Arg(int32_t(i)).Text());
                eGameEntity* occupantCopy = CloneEntity(*occupant, occupant->placement.o, false);
                // A copy whose definition has fewer places leaves the occupant's clone standing.
                if (occupantCopy && copy->placer->HasIndex(int32_t(i)))
                    copy->placer->Collect(occupantCopy, int32_t(i));
                PopSpawnName();
            }
        if ((entity.classBits & eEntity::CLASS_ACTOR) && (copy->classBits & eEntity::CLASS_ACTOR) && ApiHooks().actorCloned)
            ApiHooks().actorCloned(entity, *copy);
        if (entity.skeleton && copy->skeleton)
            copy->skeleton->SetTexMods(entity.skeleton->texMods, true, false);
        return copy;
    }

    bool IsLinked(const eGameEntity* a, const eGameEntity* b)
    {
        if (!a || !b || a == b)
            return false;
        auto below = [](const eGameEntity* entity, const eGameEntity* host) {
            // Link chains are short; the bound only keeps a broken cycle from hanging.
            for (int32_t depth = 0; entity && depth < 1024; ++depth)
            {
                entity = entity->Linker().host;
                if (entity == host)
                    return true;
            }
            return false;
        };
        return below(a, b) || below(b, a);
    }

    bool IsDestroyed(const eGameEntity* entity)
    {
        static const eTag destroyed("destroyed");
        return entity && entity->tags.Contains(destroyed);
    }

    bool IsWrecked(const eGameEntity& actor)
    {
        static const eTag airborne("airborne");
        const GenericVec3 up = actor.placement.z;
        const float length = std::sqrt(Dot(up, up));
        const bool tilted = length > 0.0f && up.z / length < std::cos(kWreckTilt);
        const bool flies = actor.generic && actor.generic->genericTags.Contains(airborne);
        if (tilted && !flies)
            return true;
        if (IsDestroyed(&actor))
            return true;
        return ApiHooks().isSinkingOrBurning && ApiHooks().isSinkingOrBurning(actor);
    }
}

bool eGameEntity::FindFreePlace(const GenericVec3& around, GenericVec3& out)
{
    out = around;
    return Entity::FindFreePlace(*this, out, 0.0f, 0.0f);
}
