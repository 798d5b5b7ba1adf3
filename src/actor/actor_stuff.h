#pragma once
// The parts of an actor that differ between a full simulation and an ordinary client of a server
// process: the brain a definition names and the sensor. The actor's reader asks for them when it
// meets a "Brain" or "Sensor" block; the state machine, weaponry and chassis it makes itself.
//
// On such a client the master decides what every actor perceives and thinks: the brain's client
// variant (its name followed by "_client") is taken when one is registered, and the sensor is an
// eSensorClient that never scans.

#include <string_view>

#include "actor/actor_parts.h"

namespace Actor
{
    class eBrain;

    // A sensor for a machine that takes its picture from the server: it keeps what the sensor
    // keeps, but never scans and takes no part in the step's checksum.
    class eSensorClient : public eSensor
    {
    public:
        eResource* CreateSameClass() const override { return eReferenced::New<eSensorClient>(); }
        bool Step() override { return false; }
        void Stimulus(int32_t, const eActor*) override {}
        void Sync(eSyncer&) const override {}
    };

    class eActorStuffFactory
    {
    public:
        static eActorStuffFactory& Instance();
        virtual ~eActorStuffFactory() = default;

        // A new brain of the registered name (the client variant first on an ordinary client of a
        // server process); null when no brain has that name.
        eBrain* CreateBrain(std::string_view name) const;
        eSensor* CreateSensor() const;
    };
}
