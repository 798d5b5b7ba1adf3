#pragma once
// Shared fixtures of the reflection tests (fatal errors are caught with KvTest::FatalMessage): block
// text helpers, and the small reflected classes the tests drive.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <string>
#include <utility>

#include "support/fatal_trap.h"
#include "data/dda/dda.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include <cstdio>
#include <cstring>
#include <mutex>
#include "io/resource_name.h"
#include "io/stream.h"
#include "text/color.h"
#include "text/tag.h"
#include "text/unicode_string.h"

namespace KvDdaTest
{
    struct eGridPoint;
}

namespace KvDdaTest
{
    inline std::string WriteText(DDA::eServer& object)
    {
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            object.Write(writer);
            writer.Close();
        }
        return stream.Content();
    }

    inline void ReadText(DDA::eServer& object, const std::string& text,
                         eSDLReader::eErrorMode mode = eSDLReader::ERROR_FATAL)
    {
        eSDLReader reader(mode);
        reader.OpenText(text);
        object.Read(reader);
        reader.Close();
    }

    // Lines joined by CR LF, as the writer ends them; the written text begins with a line break.
    inline std::string Lines(std::initializer_list<const char*> lines)
    {
        std::string out;
        for (const char* line : lines)
        {
            out += "\r\n";
            out += line;
        }
        out += "\r\n";
        return out;
    }

    // A value type of the tests' own, registered with the type registry and given an accessor the
    // way other areas add theirs.
    struct eGridPoint
    {
        int32_t x = 0;
        int32_t y = 0;
    };

    inline void ParseGridPoint(DDA::eValue& h, const char* text)
    {
        eGridPoint p;
        std::sscanf(text ? text : "", "%d %d", &p.x, &p.y);
        DDA::Pack(p, h);
    }

    inline const char* FormatGridPoint(const DDA::eValue& h)
    {
        thread_local std::string buffer;
        eGridPoint p;
        std::memcpy(&p, h.Data(), sizeof p);
        buffer = std::to_string(p.x) + " " + std::to_string(p.y);
        return buffer.c_str();
    }

    inline void RegisterGridPoint()
    {
        static std::once_flag once;
        std::call_once(once, [] { DDA::RegisterType(typeid(eGridPoint), ParseGridPoint, FormatGridPoint); });
    }

}

template <>
struct DDA::eAccessor<KvDdaTest::eGridPoint> : DDA::eBytesAccessor<KvDdaTest::eGridPoint>
{
    static void Write(eSDLWriter& w, const KvDdaTest::eGridPoint& v, const DDA::eAttributes&)
    {
        w.WriteInt32(v.x);
        w.WriteInt32(v.y);
    }
    static void Read(eSDLReader& r, KvDdaTest::eGridPoint& v, const DDA::eAttributes&)
    {
        v.x = r.ReadInteger();
        v.y = r.ReadInteger();
    }
    static void Text(const KvDdaTest::eGridPoint& v, std::string& out, const DDA::eAttributes&)
    {
        out = std::to_string(v.x) + " " + std::to_string(v.y);
    }
};

namespace KvDdaTest
{
    inline const char* const kStances[] = {"stand", "crouch", "prone", nullptr};

    // An element of the test containers: names, enabled, expanded and changed marks of its own.
    class eWeapon : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "weapon"; }
        void Properties() override
        {
            DDA::Property("ammo", ammo);
            DDA::Property("range", range);
        }
        void GetText(std::string& target, const DDA::eAttributes&) const override { target = "weapon:" + name.ToString(); }

        eTag name;
        int32_t ammo = 0;
        float range = 0.0f;
        bool enabled = true;
        bool expanded = false;
        bool changed = false;
    };

    class eWeapons : public DDA::eNamedVector<eWeapon>
    {
    public:
        eWeapons()
        {
            flags = DDA::VECTOR_DEFAULT_FLAGS | DDA::VECTOR_CAN_SWITCH | DDA::VECTOR_CAN_MOVE | DDA::VECTOR_CAN_COPY;
        }
        ~eWeapons() override { Clear(); }
        static eWeapon& Of(DDA::eServer* e) { return *static_cast<eWeapon*>(e); }
        void SetElementEnabled(DDA::eServer* e, bool on) override { Of(e).enabled = on; }
        bool IsElementEnabled(DDA::eServer* e) override { return Of(e).enabled; }
        void SetElementExpanded(DDA::eServer* e, bool on) override { Of(e).expanded = on; }
        bool IsElementExpanded(DDA::eServer* e) override { return Of(e).expanded; }
        void SetElementChanged(DDA::eServer* e, bool on) override { Of(e).changed = on; }
        bool IsElementChanged(DDA::eServer* e) override { return Of(e).changed; }
        void GetElementChoices(std::vector<std::string>& out) override
        {
            out.insert(out.end(), {"cannon", "mg", "mortar"});
        }
        eWeapon& Add(const char* name, int32_t ammo)
        {
            bool created = false;
            auto* w = static_cast<eWeapon*>(FindOrAddElement(name, &created));
            w->ammo = ammo;
            return *w;
        }
    };

    // Elements told apart by index only.
    class eSpares : public DDA::eVector<eWeapon>
    {
    public:
        eSpares() { flags = DDA::VECTOR_VISIT | DDA::VECTOR_CAN_ADD | DDA::VECTOR_CAN_DELETE | DDA::VECTOR_CAN_COPY; }
        ~eSpares() override { Clear(); }
    };

    // The object of the block text example: model, speed, visible and the group limits.
    class eExampleTank : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "example tank"; }
        void Properties() override
        {
            DDA::StringProperty("model", model);
            DDA::Property("speed", speed);
            DDA::Property("visible", visible);
            if (DDA::BeginGroup("limits"))
            {
                DDA::Property("min", minimum);
                DDA::Property("max", maximum);
                DDA::EndGroup();
            }
        }

        std::string model = "heavy_tank";
        int32_t speed = 12;
        bool visible = true;
        int32_t minimum = 1;
        int32_t maximum = 5;
    };

    // Every property kind, a named and an indexed container, a nested object, a pointer object, a
    // function-object property and two callable functions.
    class eTank : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "tank"; }
        void Properties() override
        {
            DDA::StringProperty("model", model);
            DDA::Property("speed", speed);
            DDA::Property("visible", visible);
            DDA::Property("serial", serial, DDA::Attr().Hex());
            DDA::Property("armour", armour);
            DDA::Property("faction", faction);
            DDA::Property("skin", skin);
            DDA::EnumProperty("stance", stance, kStances);
            DDA::Property("cell", cell);
            DDA::Property("colour", colour);
            DDA::Property("title", title);
            DDA::Property("crew", crew);
            DDA::Property("note", note, DDA::Attr().Quoted());
            if (DDA::BeginGroup("limits"))
            {
                DDA::Property("min", minimum);
                DDA::Property("max", maximum);
                DDA::EndGroup();
            }
            DDA::Group("weapons", weapons);
            DDA::Group("spares", spares);
            DDA::Property("turret", turret);
            DDA::FunctionProperty("call", call);

            if (DDA::BeginGroup("chassis"))
            {
                const int r = DDA::Function("Gear", typeid(void));
                if (r == DDA::FUNCTION_SIGNATURE || r == DDA::FUNCTION_CALL)
                {
                    Actor::eFunctionGear arguments;
                    arguments.mode = gearMode;
                    arguments.Properties();
                    if (DDA::EndFunction())
                        Gear(arguments.mode, arguments.speed);
                }
                else if (r == DDA::FUNCTION_RUN)
                {
                    if (auto* f = DDA::RunningFunction<Actor::eFunctionGear>())
                        Gear(f->mode, f->speed);
                }
                DDA::EndGroup();
            }
            const int r = DDA::Function("AniPlay", typeid(void));
            if (r == DDA::FUNCTION_SIGNATURE || r == DDA::FUNCTION_CALL)
            {
                eFunctionAniPlay arguments;
                arguments.Properties();
                if (DDA::EndFunction())
                    played = arguments.name + "@" + std::to_string(arguments.speed);
            }
        }

        void Gear(int32_t mode, float speedValue)
        {
            gearMode = mode;
            gearSpeed = speedValue;
            ++gearCalls;
        }

        std::string model = "heavy_tank";
        int32_t speed = 12;
        bool visible = true;
        int64_t serial = 255;
        float armour = 0.5f;
        eTag faction = "allies";
        eResourceName skin = eResourceName::Normalized("/textures/tank.dds");
        int32_t stance = 1;
        eGridPoint cell{3, -4};
        eRGBAColor colour{0xFF102030u};
        eUnicodeString title{"T-34"};
        DDA::eStringList crew{"driver", "gunner"};
        std::string note = "keep";
        int32_t minimum = 1;
        int32_t maximum = 5;
        eWeapons weapons;
        eSpares spares;
        eWeapon* turret = nullptr;
        DDA::eFunctionHolder call;

        int32_t gearMode = 0;
        float gearSpeed = 0.0f;
        int gearCalls = 0;
        std::string played;
    };
}
