// Per-client data storage and shared-object reservations.
#include <gtest/gtest.h>

#include "base/client_data.h"
#include "core/debug_print.h"
#include "base/quant_control.h"
#include "support/forked_child.h"

namespace ClientDataTest
{
    int liveCounters = 0;
    struct eCounter
    {
        eCounter() { ++liveCounters; }
        ~eCounter() { --liveCounters; }
        int value = 0;
    };

    struct eVolumesQueue
    {
        static const char* KindName() { return "volumes_queue"; }
        void Read(eSDLReader&) {}
        void Write(eSDLWriter&) const {}
    };
    template <class T>
    std::unique_ptr<DataStorage::eDataGeneric> MakeData()
    {
        return std::make_unique<DataStorage::eData<T>>();
    }
    DataStorage::eDataKind volumesQueueKind("volumes_queue", &MakeData<eVolumesQueue>);
    DataStorage::eDataKind texMorphKind("tex_morph", &MakeData<int>);

    TEST(DataStorage, FindSetRemoveOwnTheData)
    {
        DataStorage::eClient action, statement;
        {
            DataStorage::eServer server;
            EXPECT_EQ(server.Find(&action), nullptr);
            auto* data = new DataStorage::eData<eCounter>(new eCounter());
            server.Set(data, &action);
            EXPECT_EQ(server.Find(&action), data);
            EXPECT_EQ(server.Find(&statement), nullptr);
            EXPECT_EQ(data->KindName(), nullptr);   // not storeable
            server.Set(new DataStorage::eData<eCounter>(new eCounter()), &statement);
            EXPECT_EQ(liveCounters, 2);
            server.Remove(&action);
            EXPECT_EQ(server.Find(&action), nullptr);
            EXPECT_EQ(liveCounters, 1);
        }
        EXPECT_EQ(liveCounters, 0);   // the destructor clears
    }

    TEST(DataStorage, KindsAreMadeByNameWithoutRegardToCase)
    {
        std::unique_ptr<DataStorage::eDataGeneric> made = DataStorage::CreateData("VOLUMES_QUEUE");
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->KindName(), "volumes_queue");
        ASSERT_NE(DataStorage::FindKind("Tex_Morph"), nullptr);
        EXPECT_EQ(DataStorage::FindKind("loop_counter"), nullptr);
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] { DataStorage::CreateData("loop_counter"); });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find("unknown data \"loop_counter\""), std::string::npos);
    }

    struct eSoldier
    {
        virtual ~eSoldier() = default;
    };
    struct eVehicle
    {
        virtual ~eVehicle() = default;
    };

    TEST(SharedObject, ReservationsAreStampedAndReleasedByOwner)
    {
        Core::QuantControl().ResetAll();
        eSoldier soldier;
        eVehicle vehicle;
        Debug::eOutputCapture capture;
        {
            eSharedObject item;
            Core::QuantControl().SetCounter(100);
            item.Reserve(eSharedObject::eOwner::Of(&soldier), true);
            Core::QuantControl().SetCounter(90);
            item.Reserve(eSharedObject::eOwner::Of(&vehicle), true);
            Core::QuantControl().SetCounter(120);
            ASSERT_TRUE(item.OldestReservation());
            EXPECT_EQ(item.OldestReservation()->owner, &vehicle);
            item.Reserve(eSharedObject::eOwner::Of(&vehicle), true);   // same owner: stamp 120
            EXPECT_EQ(item.Reservations().size(), 2u);
            EXPECT_EQ(item.OldestReservation()->owner, &soldier);
            item.Reserve(eSharedObject::eOwner::Of(&soldier), false);
            EXPECT_FALSE(item.IsReservedBy(&soldier));
            item.Reserve(eSharedObject::eOwner::Of(&soldier), false);
            EXPECT_NE(capture.Text().find("Unreserve failed: object not reserved by ClientDataTest::eSoldier"), std::string::npos) << capture.Text();
            EXPECT_EQ(item.Reservations().size(), 1u);
            eSoldier second;
            item.Reserve(eSharedObject::eOwner::Of(&second), true);
            EXPECT_EQ(item.OldestReservation()->owner, &vehicle);   // equal stamps: the first
        }
        EXPECT_NE(capture.Text().find("Shared object still reserved by ClientDataTest::eVehicle"), std::string::npos);
        eSharedObject empty;
        EXPECT_FALSE(empty.OldestReservation());
        Core::QuantControl().ResetAll();
    }
}
