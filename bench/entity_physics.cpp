// A thousand crates falling into a hundred piles of ten: the collision pass of the contact storage,
// the contacts and their resolution, and the body steps of every simulating game entity, step after
// step until the piles settle. The twin measures Bullet's discrete dynamics world (its default collision set-up, a
// dynamic AABB tree and the sequential impulse solver) on the same boxes, masses and drops. One
// iteration is a fresh drop stepped kSteps times at 20 ms; the items are steps, and the closing
// ratio compares steps per second.
#include <benchmark/benchmark.h>

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>
#include <LinearMath/btDefaultMotionState.h>

#include <memory>
#include <vector>

#include "base/quant_control.h"
#include "entity/volume_generic.h"
#include "entity/body_simulator.h"
#include "entity/colliders.h"
#include "entity/contacts.h"
#include "entity/game_entity.h"
#include "entity/interaction/spatial_storage.h"

#include "bench_ratio.h"

namespace EntityPhysicsBench
{
    constexpr int kPilesPerSide = 10;
    constexpr int kLevels = 10;
    constexpr int kSteps = 150;
    constexpr float kCrate = 20.0f;          // world units: a metre
    constexpr float kSpacing = 60.0f;
    constexpr float kLevelGap = 25.0f;
    constexpr float kDensity = 0.0025f;      // 20 kg for a 20-unit cube

    // The drop point of one crate, in world units; every level a little askew, so piles tumble.
    GenericVec3 DropPoint(int pileX, int pileY, int level)
    {
        const float skew = float((level * 7 + pileX * 3 + pileY) % 5) - 2.0f;
        return {float(pileX) * kSpacing + skew, float(pileY) * kSpacing - skew * 0.5f, 5.0f + float(level) * kLevelGap};
    }

    class eCratePiles
    {
    public:
        eCratePiles()
        {
            ContactStorage().Init(Box3{GenericVec3(-100, -100, 0), GenericVec3(700, 700, 0)}, 2000);
            profile.colliderId = 0;
            profile.collideWith = 1;
            uint32_t id = 1;
            for (int x = 0; x < kPilesPerSide; ++x)
                for (int y = 0; y < kPilesPerSide; ++y)
                    for (int level = 0; level < kLevels; ++level)
                    {
                        auto* crate = eReferenced::New<eGameEntity>();
                        crate->id = id++;
                        crate->generic = eReferenced::New<eGameEntity::eGeneric>();
                        crate->state |= eGameEntity::SIMULATION_ABLE;
                        crate->flags |= eEntity::SPAWNED;
                        crate->collider = &profile;
                        Entity::eVolume& box = crate->volumes.Add(new Entity::eVolume(eTag("box")));
                        box.SetBox({kCrate, kCrate, kCrate});
                        box.Definition()->local.o = {0, 0, kCrate * 0.5f};
                        box.Definition()->density = kDensity;
                        box.flags = Entity::VOLUME_CONTACT | Entity::VOLUME_CONTACT_GROUND;
                        box.owner = crate;
                        crate->placement.o = DropPoint(x, y, level);
                        crate->acceptedPlacement = crate->placement;
                        crate->MarkPositionSet();
                        crate->RebuildAreas();
                        crate->StartSimulation(1, "bench");
                        crates.push_back(crate);
                    }
        }
        ~eCratePiles()
        {
            Physics::ClearContacts();
            for (eGameEntity* crate : crates)
                crate->Release();
            ContactStorage().Clear();
        }
        eCratePiles(const eCratePiles&) = delete;
        eCratePiles& operator=(const eCratePiles&) = delete;

        void Step()
        {
            Entity::CollisionPass();
            for (eGameEntity* crate : crates)
                crate->PreQuant();
            Physics::ResolveAllContacts(float(Core::QuantControl().Step()));
            for (eGameEntity* crate : crates)
                crate->Quant();
            Core::QuantControl().SetCounter(Core::QuantControl().Counter() + Core::QuantControl().Step());
        }

        int Simulating() const
        {
            int n = 0;
            for (const eGameEntity* crate : crates)
                n += crate->HasState(eGameEntity::SIMULATING) ? 1 : 0;
            return n;
        }

    private:
        eColliderProfile profile;
        std::vector<eGameEntity*> crates;
    };

    class eBulletPiles
    {
    public:
        eBulletPiles()
            : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration), box(btVector3(0.5f, 0.5f, 0.5f)),
              ground(btVector3(0, 0, 1), 0)
        {
            world.setGravity(btVector3(0, 0, -9.81f));
            Add(ground, 0.0f, btVector3(0, 0, 0));
            btVector3 inertia;
            box.calculateLocalInertia(20.0f, inertia);
            for (int x = 0; x < kPilesPerSide; ++x)
                for (int y = 0; y < kPilesPerSide; ++y)
                    for (int level = 0; level < kLevels; ++level)
                    {
                        const GenericVec3 p = DropPoint(x, y, level) * (1.0f / kCrate);
                        Add(box, 20.0f, btVector3(p.x, p.y, p.z + 0.5f), inertia);
                    }
        }
        ~eBulletPiles()
        {
            for (auto& body : bodies)
                world.removeRigidBody(body.get());
        }
        eBulletPiles(const eBulletPiles&) = delete;
        eBulletPiles& operator=(const eBulletPiles&) = delete;

        void Step() { world.stepSimulation(0.02f, 0); }

    private:
        void Add(btCollisionShape& shape, float mass, const btVector3& at, const btVector3& inertia = btVector3(0, 0, 0))
        {
            states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
            btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), &shape, inertia);
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(bodies.back().get());
        }

        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher;
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world;
        btBoxShape box;
        btStaticPlaneShape ground;
        std::vector<std::unique_ptr<btDefaultMotionState>> states;
        std::vector<std::unique_ptr<btRigidBody>> bodies;
    };

    template <class Piles>
    void Drop(benchmark::State& state)
    {
        Core::QuantControl().SetStep(20);
        for (auto _ : state)
        {
            state.PauseTiming();
            Core::QuantControl().SetCounter(1000);
            auto piles = std::make_unique<Piles>();
            state.ResumeTiming();
            for (int s = 0; s < kSteps; ++s)
                piles->Step();
            state.PauseTiming();
            if constexpr (requires { piles->Simulating(); })
                state.counters["still_moving"] = double(piles->Simulating());
            piles.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
    }
}

static void CratePiles(benchmark::State& state) { EntityPhysicsBench::Drop<EntityPhysicsBench::eCratePiles>(state); }
static void BulletCratePiles(benchmark::State& state) { EntityPhysicsBench::Drop<EntityPhysicsBench::eBulletPiles>(state); }
BENCHMARK(CratePiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BulletCratePiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"CratePiles", "BulletCratePiles"}})
