// Bullet input from outside on hostile bytes: entity command 14 as a peer would send it, and the
// "Bullets" block of a saved scene read in the exception mode. Whatever the bytes, a command is
// taken or refused and a block reads or raises one data error; nothing ends the program, and no
// bullet is left half-made. Two bullets with network ids 1 and 2 are in flight for the commands to
// find. A fatal report, a crash, a hang or memory that grows with a claimed count is a finding.
//
// Input: one byte selecting the form (even: a command payload, odd: a block body), then the bytes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "actor/weapon/bullet.h"
#include "data/sdl_reader.h"
#include "fuzz_support.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        ResetBullets();
        for (int32_t id : {1, 2})
        {
            eBullet* bullet = eBullet::Create(nullptr, nullptr);
            bullet->Init({0.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 0.0f}, 1.0f);
            bullet->networkId = id;
        }
        if (data[0] % 2 == 0)
        {
            eBulletCommand::Execute(std::vector<uint8_t>(data + 1, data + size));
            for (size_t i = 0; i < BulletCount(); ++i)
            {
                const eBullet* bullet = BulletAt(i);
                KV_FUZZ_CHECK(std::isfinite(bullet->position.x) && std::isfinite(bullet->maxDistance));
            }
        }
        else
        {
            const size_t before = BulletCount();
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
                ReadBullets(reader);
                reader.Close();
            }
            catch (const eSDLError&)
            {
            }
            for (size_t i = before; i < BulletCount(); ++i)
                KV_FUZZ_CHECK(BulletAt(i)->flags == eBullet::REINIT);
        }
        ClearBullets();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
