// The out-of-sync check: CRC folding, recorded entries, live lines, reports and the snapshot ring.
#include <gtest/gtest.h>

#include "base/quant_control.h"
#include "base/syncer.h"
#include "support/forked_child.h"
#include "text/hash.h"

#include <cstring>

namespace SyncerTest
{
    TEST(Syncer, FoldsEveryValueWithoutAnythingAttached)
    {
        eSyncer syncer;
        int32_t value = 0x01020304;
        syncer.SyncInt("value", &value, "a.cpp", 1);
        EXPECT_EQ(syncer.Value(), Crc32(&value, 4, 0xFFFFFFFFu));
        std::string text = "abc";
        syncer.SyncText("text", text, "a.cpp", 2);
        EXPECT_EQ(syncer.Value(), Crc32("abc", 3, Crc32(&value, 4, 0xFFFFFFFFu)));
    }

    TEST(Syncer, EntriesKeepTypeLengthAndTheirRunningValue)
    {
        eSyncPool pool;
        eSyncSnapshot snapshot(pool);
        eSyncer syncer(nullptr, &snapshot);
        unsigned char raw[100];
        for (int i = 0; i < 100; ++i)
            raw[i] = static_cast<unsigned char>(i);
        syncer.SyncRaw("raw", raw, sizeof raw, "/src/x/raw.cpp", 10);
        EXPECT_EQ(syncer.Value(), Crc32(raw, 100, 0xFFFFFFFFu));
        std::string longText(80, 'z');
        syncer.SyncText("long", longText, "raw.cpp", 11);
        float v3[3] = {1, 2, 3};
        syncer.SyncVector("v", v3, "raw.cpp", 12);
        bool flag = true;
        syncer.SyncBool("flag", &flag, "raw.cpp", 40000);

        ASSERT_EQ(snapshot.entries.size(), 4u);
        const eSyncEntry& first = *snapshot.entries[0];
        EXPECT_EQ(first.type, SYNC_RAW);
        EXPECT_EQ(first.length, 64);
        EXPECT_EQ(first.data[63], 63);
        EXPECT_EQ(first.crc, Crc32(raw, 100, 0xFFFFFFFFu));   // the running value once the value is in
        EXPECT_EQ(snapshot.entries[1]->type, SYNC_TEXT);
        EXPECT_EQ(snapshot.entries[1]->length, 63);
        EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(snapshot.entries[1]->data)), 63u);
        EXPECT_EQ(snapshot.entries[2]->type, SYNC_VECTOR3);
        EXPECT_EQ(snapshot.entries[2]->length, 12);
        EXPECT_EQ(snapshot.entries[3]->line, static_cast<int16_t>(40000));
        EXPECT_EQ(pool.UsedCount(), 4u);
        snapshot.Clear();
        EXPECT_EQ(pool.UsedCount(), 0u);
        EXPECT_EQ(pool.FreeCount(), eSyncPool::kBlockSize);
    }

    TEST(Syncer, ReportLinesPerTypeCode)
    {
        eSyncPool pool;
        eSyncSnapshot snapshot(pool);
        snapshot.crc = 17;
        snapshot.crc2 = 4000000000u;
        snapshot.quant = 120;
        eSyncer syncer(nullptr, &snapshot, 0x12345678u);
        int32_t i = -5;
        syncer.SyncInt("i", &i, "C:\\src\\game\\unit.cpp", 7);
        uint32_t crcAfterInt = syncer.Value();
        uint32_t u = 3000000000u;
        syncer.SyncUInt("u", &u, "/src/game/unit.cpp", 8);
        uint32_t crcAfterU = syncer.Value();
        int64_t big = 0x1234abcd;
        syncer.SyncInt64("big", &big, "unit.cpp", 40000);
        float f = 0.5f;
        syncer.SyncFloat("f", &f, "unit.cpp", 9);
        syncer.SyncText("name", "soldier", "unit.cpp", 10);
        uint16_t pair = 0x0201;
        syncer.SyncRaw("pair", &pair, 2, "unit.cpp", 11, "1 2");
        syncer.SyncRaw("empty", nullptr, 0, "unit.cpp", 12);

        eSyncStringOutput out;
        eSyncer::WriteReport(snapshot, out);
        char first[16], second[16];
        std::snprintf(first, sizeof first, "<%08X>", crcAfterInt);
        std::snprintf(second, sizeof second, "<%08X>", crcAfterU);
        std::string expected = "crc:17 , crc2:4000000000 , quant:120\r\n" + std::string(first) + " unit.cpp(7) i = -5\r\n" +
                               std::string(second) + " unit.cpp(8) u = 3000000000 '[00 5E D0 B2]'\r\n";
        EXPECT_EQ(out.Text().substr(0, expected.size()), expected);
        EXPECT_NE(out.Text().find(" unit.cpp(-25536) big = 0x1234abcd '[CD AB 34 12 00 00 00 00]'\r\n"), std::string::npos) << out.Text();
        EXPECT_NE(out.Text().find(" unit.cpp(9) f = 0.5 '[00 00 00 3F]'\r\n"), std::string::npos);
        EXPECT_NE(out.Text().find(" unit.cpp(10) name = 'soldier'\r\n"), std::string::npos);
        EXPECT_NE(out.Text().find(" unit.cpp(11) pair {len=2, data='[01 02]'}\r\n"), std::string::npos);
        EXPECT_NE(out.Text().find(" unit.cpp(12) empty {len=0, data=''}\r\n"), std::string::npos);
    }

    TEST(Syncer, LiveLinesShowTheRunningValueInMemoryOrder)
    {
        eSyncStringOutput live;
        eSyncer syncer(&live, nullptr, 0);
        // Find the running value after one int: the live line starts with its bytes in memory order.
        int32_t value = 42;
        syncer.SyncInt("XRnd::Synced().Count()", &value, "/src/scene/scene.cpp", 33);
        uint32_t crc = syncer.Value();
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&crc);
        char head[16];
        std::snprintf(head, sizeof head, "<%02X%02X%02X%02X>", b[0], b[1], b[2], b[3]);
        EXPECT_EQ(live.Text(), std::string(head) + " /src/scene/scene.cpp(33) XRnd::Synced().Count() = 42\r\n");

        eSyncStringOutput more;
        eSyncer second(&more, nullptr, 0);
        bool flag = false;
        int64_t big = 255;
        float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7};
        second.SyncBool("flag", &flag, "f.cpp", 1);
        second.SyncInt64("big", &big, "f.cpp", 2);
        second.SyncMatrix("m", m, "f.cpp", 3);
        EXPECT_NE(more.Text().find(" f.cpp(1) flag = 0\r\n"), std::string::npos);
        EXPECT_NE(more.Text().find(" f.cpp(2) big = 0xff\r\n"), std::string::npos);
        EXPECT_NE(more.Text().find(" f.cpp(3) m = "), std::string::npos);
    }

    TEST(Syncer, AttachedTextReplacesEntryLinesInTheReport)
    {
        eSyncPool pool;
        eSyncSnapshot snapshot(pool);
        snapshot.AttachTextOutput();
        eSyncer syncer(nullptr, &snapshot, 0);
        int32_t v = 1;
        syncer.SyncInt("v", &v, "a.cpp", 5);
        eSyncStringOutput out;
        eSyncer::WriteReport(snapshot, out);
        EXPECT_EQ(out.Text(), "crc:0 , crc2:0 , quant:0\r\n" + *snapshot.AttachedText() + "\r\n");
        EXPECT_NE(snapshot.AttachedText()->find(" a.cpp(5) v = 1\r\n"), std::string::npos);
    }

    TEST(SnapshotQueue, KeepsTheCurrentSnapshotAndTheFourBefore)
    {
        eSnapshotQueue& queue = eSnapshotQueue::Instance();
        Core::QuantControl().ResetAll();
        std::vector<eSyncSnapshot*> made;
        for (int q = 1; q <= 6; ++q)
        {
            Core::QuantControl().SetCounter(q * 100);
            made.push_back(queue.NewSnapshot());
            EXPECT_EQ(queue.Current(), made.back());
        }
        EXPECT_EQ(made[5], made[0]);   // the sixth reuses the first
        EXPECT_EQ(queue.FindSnapshot(100), nullptr);
        EXPECT_EQ(queue.FindSnapshot(200), made[1]);
        EXPECT_EQ(queue.FindSnapshot(600), made[5]);
        Core::QuantControl().ResetAll();
    }

    TEST(SyncerFatal, MismatchForeignEntryAndOutOfSyncExit)
    {
        KvBaseTest::eForkedResult mismatch = KvBaseTest::RunForked([] {
            Core::QuantControl().SetCounter(4321);
            eSyncer syncer;
            syncer.Verify(5);
        });
        EXPECT_EQ(mismatch.exitCode, 1);
        EXPECT_NE(mismatch.output.find("Q4321: out of sync"), std::string::npos);

        KvBaseTest::eForkedResult foreign = KvBaseTest::RunForked([] {
            eSyncPool a, b;
            b.Release(a.Take());
        });
        EXPECT_EQ(foreign.exitCode, 1);
        EXPECT_NE(foreign.output.find("Attempting to release object that does not belong to this heap"), std::string::npos);

        KvBaseTest::eForkedResult oos = KvBaseTest::RunForked([] { RaiseOutOfSync("######## SNAPSHOT BEGIN ########"); });
        EXPECT_TRUE(oos.exited);
        EXPECT_EQ(oos.exitCode, 6);
        EXPECT_NE(oos.output.find("SNAPSHOT BEGIN"), std::string::npos);
    }
}
