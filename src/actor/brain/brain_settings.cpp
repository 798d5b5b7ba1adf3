// The brain's block in definitions and saves (settings, constants, state name, orders, run-time
// positions), its reflected properties, the copy of its settings and its out-of-sync dump.
//
// Saves and mods are outside input: a "State" or "Order" name that nothing registered warns and
// skips, and nested "Const" blocks are bounded.

#include <cmath>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/brain/brain_state.h"
#include "base/console_writer.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/dda/accessors.h"
#include "data/dda/function.h"
#include "data/sdl_keyword.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "text/format.h"

namespace Actor
{
    namespace BrainSettingsDetail
    {
        eSDLKeyword* keywords = nullptr;
        eSDLKeyword k100(keywords, "Properties", 100);
        eSDLKeyword k101(keywords, "Const", 101);
        eSDLKeyword k102(keywords, "State", 102);
        eSDLKeyword k103(keywords, "Control", 103);
        eSDLKeyword k104(keywords, "Orders", 104);
        eSDLKeyword k105(keywords, "Order", 105);
        eSDLKeyword k106(keywords, "ReturnFire", 106);
        eSDLKeyword k107(keywords, "HoldFire", 107);
        eSDLKeyword k108(keywords, "HoldPosition", 108);
        eSDLKeyword k109(keywords, "HoldZone", 109);
        eSDLKeyword k110(keywords, "Walker", 110);
        eSDLKeyword k111(keywords, "IdleMovement", 111);
        eSDLKeyword k112(keywords, "SeenCorpse", 112);
        eSDLKeyword k113(keywords, "MoveTask", 113);
        eSDLKeyword k114(keywords, "MovePosition", 114);
        eSDLKeyword k115(keywords, "ZonePosition", 115);
        eSDLKeyword k116(keywords, "Guard", 116);
        eSDLKeyword k117(keywords, "StayInCover", 117);
        eSDLKeyword k118(keywords, "StayHere", 118);
        eSDLKeyword k119(keywords, "LookAt", 119);

        // Indexed by value.
        const char* const kControlNames[] = {"AI", "user", nullptr};
        const char* const kFireModeNames[] = {"open", "hold", "return", nullptr};
        const char* const kMoveModeNames[] = {"free", "hold", "zone", nullptr};
        const char* const kMoveSpeedNames[] = {"fast", "slow", nullptr};
        const char* const kMoveControlModeNames[] = {"disable", "enable", nullptr};
        const char* const kEnableFlagNames[] = {"injure", "enemy"};

        // "Const" blocks hold one entry each and may nest; deeper than this is refused.
        constexpr int32_t kMaxConstDepth = 16;
        constexpr size_t kMaxConstPath = 256;
        // Constants one brain keeps from data.
        constexpr size_t kMaxConstants = 4096;

        // Save flags (the scene's save-flag word).
        constexpr uint32_t kRunTimeState = 0x8;
        constexpr uint32_t kAiState = 0x20;

        bool SameNoCase(const std::string& a, const char* b) { return Order::SameNameNoCase(a, b); }

        std::string EnableFlagsText(uint8_t bits)
        {
            std::string text;
            for (int i = 0; i < 2; ++i)
                if (bits & (1u << i))
                {
                    if (!text.empty())
                        text += ' ';
                    text += kEnableFlagNames[i];
                }
            return text;
        }

        uint8_t EnableFlagsFromText(const std::string& text)
        {
            uint8_t bits = 0;
            size_t at = 0;
            while (at < text.size())
            {
                size_t end = text.find(' ', at);
                if (end == std::string::npos)
                    end = text.size();
                const std::string word = text.substr(at, end - at);
                for (int i = 0; i < 2; ++i)
                    if (SameNoCase(word, kEnableFlagNames[i]))
                        bits |= uint8_t(1u << i);
                at = end + 1;
            }
            return bits;
        }

        float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }
    }

    using namespace BrainSettingsDetail;

    const eSDLKeyword* BrainKeywords() { return keywords; }

    // The properties are views of packed bits: a declaration works on a copy, and a read fills the
    // copy without reporting an assignment, so a changed copy counts as one.
    template <class T>
    bool Taken(DDA::eResult result, const T& before, const T& after)
    {
        return result.Assigned() || !(before == after);
    }

    void eBrain::Properties()
    {
        const int32_t controlBefore = int32_t(Control());
        int32_t control = controlBefore;
        {
            const DDA::eAttributes a = DDA::MakePropertyAttributes(1, control != 0);
            if (Taken(DDA::EnumProperty("control", control, kControlNames, &a), controlBefore, control))
                SetControl(uint32_t(control));
        }
        const int32_t fireBefore = int32_t(FireMode());
        int32_t fire = fireBefore;
        {
            const DDA::eAttributes a = DDA::MakePropertyAttributes(1, fire != 0);
            if (Taken(DDA::EnumProperty("fire_mode", fire, kFireModeNames, &a), fireBefore, fire))
                SetFireMode(uint32_t(fire));
        }
        const int32_t holdBefore = int32_t(HoldMode());
        int32_t hold = holdBefore;
        {
            const DDA::eAttributes a = DDA::MakePropertyAttributes(1, hold != 0);
            if (Taken(DDA::EnumProperty("move_mode", hold, kMoveModeNames, &a), holdBefore, hold))
                SetHoldMode(uint32_t(hold));
        }
        const float radiusBefore = holdZoneRadius / 20.0f;
        float radius = radiusBefore;
        if (Taken(DDA::Property("move_radius", radius, DDA::MakePropertyAttributes(1, radius != 7.0f)), radiusBefore, radius))
            holdZoneRadius = FiniteOrZero(radius) * 20.0f;
        const int32_t speedBefore = (settings & MOVE_SPEED_SLOW) ? 1 : 0;
        int32_t speed = speedBefore;
        {
            const DDA::eAttributes a = DDA::MakePropertyAttributes(1, speed != 0);
            if (Taken(DDA::EnumProperty("move_speed", speed, kMoveSpeedNames, &a), speedBefore, speed))
                SetMoveSpeed((speed & 1) != 0);
        }
        if (DDA::BeginGroup("ai_move"))
        {
            const int32_t modeBefore = moveControl.mode;
            int32_t mode = modeBefore;
            const DDA::eAttributes modeAttributes = DDA::MakePropertyAttributes(1, mode != eMoveControl::ENABLE);
            if (Taken(DDA::EnumProperty("mode", mode, kMoveControlModeNames, &modeAttributes), modeBefore, mode))
                moveControl.mode = (mode == 0 || mode == 1) ? mode : eMoveControl::NOT_SET;
            const std::string enableBefore = EnableFlagsText(moveControl.enableOn);
            std::string enable = enableBefore;
            if (Taken(DDA::Property("enable_on", enable, DDA::MakePropertyAttributes(1, moveControl.enableOn != 0)),
                      enableBefore, enable))
                moveControl.enableOn = EnableFlagsFromText(enable);
            DDA::EndGroup();
        }
        if (DDA::Function("Debug", typeid(void)))
        {
            if (DDA::EndFunction())
            {
                Console::eWriter(Console::e_debug) << "events log " << std::string(48, '=');
                for (const eHistoryLine& line : history)
                    Console::eWriter(Console::e_debug) << "Q: " << line.quant << " E: " << line.text;
            }
        }
    }

    void eBrain::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
        {
            ePart::ReadBlock(phase, reader);
            return;
        }
        reader.PushKeywords(keywords);
        if (!reader.Peek(TOKEN_KEYWORD))
        {
            reader.PopKeywords();
            ePart::ReadBlock(phase, reader);
            return;
        }
        const int32_t id = reader.ReadKeyword();
        try
        {
            ReadBrainBlock(id, reader);
        }
        catch (...)
        {
            reader.PopKeywords();
            throw;
        }
        reader.PopKeywords();
    }

    void eBrain::ReadConst(eSDLReader& reader, const std::string& prefix, int32_t depth)
    {
        std::string path = prefix;
        if (!path.empty())
            path += "/";
        path += reader.ReadString();
        if (depth >= kMaxConstDepth || path.size() > kMaxConstPath)
            reader.ReportError("eBrain", 0, "Const blocks nested too deeply");
        if (reader.Peek(TOKEN_NUMBER))
        {
            const float value = reader.ReadNumber();
            if (!std::isfinite(value))
            {
                WarningString(eReportPlace{"eBrain", 0}, eFormat("constant '%1%' is not a number, skipped").Arg(path).Text());
                return;
            }
            if (constants.size() >= kMaxConstants && constants.find(eTag(path)) == constants.end())
            {
                WarningString(eReportPlace{"eBrain", 0}, eFormat("too many brain constants, '%1%' skipped").Arg(path).Text());
                return;
            }
            SetConst(path, value);
            return;
        }
        reader.ReadKeywordBlock(101);
        ReadConst(reader, path, depth + 1);
        reader.ReadBlockEnd();
    }

    void eBrain::ReadBrainBlock(int32_t id, eSDLReader& reader)
    {
        switch (id)
        {
        case 100: DDA::eServer::Read(reader); break;
        case 101: ReadConst(reader, std::string(), 0); break;
        case 102: startStateName = reader.ReadString(); break;
        case 103: SetControl(uint32_t(reader.ReadInteger())); break;
        case 104: orderStack.Read(reader); break;
        case 105:
        {
            const std::string name = reader.ReadString();
            Order::eOrder* order = Order::MakeOrder(name);
            if (!order)
            {
                // A name from a save or mod that no order registered: the block is skipped.
                WarningString(eReportPlace{"eBrain", 0}, eFormat("Cannot load order \"%s\"").Arg(name).Text());
                SkipRestOfBlock(reader);
                break;
            }
            try
            {
                order->Read(reader);
            }
            catch (...)
            {
                delete order;
                throw;
            }
            delete loadedOrder;
            loadedOrder = order;
            break;
        }
        case 106: SetFireMode(FIRE_RETURN); break;
        case 107: SetFireMode(FIRE_HOLD); break;
        case 108: SetHoldMode(MOVE_HOLD); break;
        case 109:
        case 116: SetHoldMode(MOVE_ZONE); break;
        case 110: waypoints.Read(reader); break;
        case 111:
        {
            const uint32_t type = uint32_t(reader.ReadInteger()) & 0xF;
            const uint32_t mode = uint32_t(reader.ReadInteger()) & 0xF;
            idleMovementSpeed = FiniteOrZero(reader.ReadNumber());
            settings = (settings & ~((0xFu << IDLE_TYPE_SHIFT) | (0xFu << IDLE_MODE_SHIFT))) | (type << IDLE_TYPE_SHIFT) |
                       (mode << IDLE_MODE_SHIFT);
            break;
        }
        case 112: seenCorpseMask = reader.ReadUInt32(); break;
        case 113: flags |= FLAG_TASK_POINT; break;
        case 114:
            movePosition[0] = FiniteOrZero(reader.ReadNumber());
            movePosition[1] = FiniteOrZero(reader.ReadNumber());
            break;
        case 115:
            zonePoint[0] = FiniteOrZero(reader.ReadNumber());
            zonePoint[1] = FiniteOrZero(reader.ReadNumber());
            break;
        case 117: flags |= FLAG_STAY_IN_COVER; break;
        case 118: flags &= ~FLAG_FOLLOW_COMMANDER; break;
        case 119:
        {
            const float x = FiniteOrZero(reader.ReadNumber());
            const float y = FiniteOrZero(reader.ReadNumber());
            const float z = FiniteOrZero(reader.ReadNumber());
            SetLookPoint(x, y, z);
            break;
        }
        default: break;
        }
    }

    void eBrain::Write(eSDLWriter& writer, const eResource* prototype)
    {
        ePart::Write(writer, prototype);
        writer.PushKeywords(keywords);
        WriteBrainBlocks(writer);
        writer.PopKeywords();
    }

    void eBrain::WriteBrainBlocks(eSDLWriter& writer) const
    {
        // An empty block would still leave its line behind.
        if (Control() != 0 || FireMode() != 0 || HoldMode() != 0 || holdZoneRadius != 140.0f || (settings & MOVE_SPEED_SLOW) ||
            moveControl.mode != eMoveControl::ENABLE || moveControl.enableOn != 0)
        {
            writer.WriteKeywordBlock(100);
            const_cast<eBrain*>(this)->DDA::eServer::Write(writer);
            writer.EndBlock().NewLine();
        }
        const uint32_t store = SceneSaveFlags();
        if (store & kRunTimeState)
        {
            if (!orderStack.Empty() && SuspensionCount() == 0)
            {
                writer.WriteKeywordBlock(104).NewLine();
                orderStack.Write(writer);
                writer.EndBlock().NewLine();
            }
            if (flags & FLAG_TASK_POINT)
            {
                writer.WriteKeywordBlock(113).EndBlock().NewLine();
                writer.WriteKeywordBlock(114).WriteFloat(movePosition[0]).WriteFloat(movePosition[1]).EndBlock().NewLine();
            }
            if (HoldMode() == MOVE_ZONE || (flags & FLAG_COME_BACK))
                writer.WriteKeywordBlock(115).WriteFloat(zonePoint[0]).WriteFloat(zonePoint[1]).EndBlock().NewLine();
            if (flags & FLAG_LOOK_POINT)
                writer.WriteKeywordBlock(119)
                    .WriteFloat(lookPoint[0])
                    .WriteFloat(lookPoint[1])
                    .WriteFloat(lookPoint[2])
                    .EndBlock()
                    .NewLine();
            if (store & kAiState)
            {
                if (stateOrder && stateOrder->IsRegistered())
                {
                    writer.WriteKeywordBlock(105).WriteString(stateOrder->Name()).NewLine();
                    stateOrder->Write(writer);
                    writer.EndBlock().NewLine();
                }
                if (IdleMovementType() != 0 || IdleMovementMode() != 0 || std::fabs(idleMovementSpeed) >= 1e-5f)
                    writer.WriteKeywordBlock(111)
                        .WriteInt32(int32_t(IdleMovementType()))
                        .WriteInt32(int32_t(IdleMovementMode()))
                        .WriteFloat(idleMovementSpeed)
                        .EndBlock()
                        .NewLine();
                if (seenCorpseMask != 0)
                    writer.WriteKeywordBlock(112).Hex().WriteUInt64(seenCorpseMask).EndBlock().NewLine();
                if (flags & FLAG_STAY_IN_COVER)
                    writer.WriteKeywordBlock(117).EndBlock().NewLine();
                if (!(flags & FLAG_FOLLOW_COMMANDER))
                    writer.WriteKeywordBlock(118).EndBlock().NewLine();
            }
        }
        if (!waypoints.IsIdle())
        {
            writer.WriteKeywordBlock(110).NewLine();
            waypoints.Write(writer);
            writer.EndBlock().NewLine();
        }
    }

    void eBrain::DumpState(eSyncer& syncer) const
    {
        const char* source = "eBrain";
        syncer.SyncUInt("(dword)flags", &flags, source, 1);
        const int32_t level = SyncDetailLevel();
        if (level < 0 || level == 1)
            return;
        const int32_t control = int32_t(Control());
        syncer.SyncInt("Control()", &control, source, 2);
        const bool holdPosition = HoldPosition();
        syncer.SyncBool("HoldPosition()", &holdPosition, source, 3);
        const int32_t fireMode = int32_t(FireMode());
        syncer.SyncInt("FireMode()", &fireMode, source, 4);
        syncer.SyncText("stateName", startStateName, source, 5);
        if (current)
            syncer.SyncText("current->Name()", current->Name(), source, 6);
        if (stateOrder)
            stateOrder->DumpState(syncer);
        if (level == 2)
            return;
        orderStack.DumpState(syncer);
        for (const ePending& entry : pending)
            entry.order->DumpState(syncer);
        waypoints.DumpState(syncer);
    }
}
