// The animation orders, the animation list's passes and pauses, and the commands that carry them
// to the peers.

#include "actor/order/animation_orders.h"

#include <algorithm>
#include <cmath>

#include "actor/actor.h"
#include "actor/fsm/fsm.h"
#include "actor/order/basic_orders.h"
#include "actor/order/order_registry.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/animation.h"
#include "entity/entity_network.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace Order
{
    namespace
    {
        eOrderRegistration playRegistration("ePlayAnimation", []() -> eOrder* { return new ePlayAnimation; });
        eOrderRegistration listRegistration("ePlayAnimations", []() -> eOrder* { return new ePlayAnimations; });
        eOrderRegistration requestRegistration("eFsmRequest", []() -> eOrder* { return new eFsmRequest; });

        const eTag& AnimationRequest()
        {
            static const eTag tag("animation");
            return tag;
        }

        eActor* ActorOf(eOrdered* owner) { return dynamic_cast<eActor*>(owner); }

        void KeepActorOnly(eOrdered*& owner)
        {
            if (!dynamic_cast<eActor*>(owner))
                owner = nullptr;
        }

        // A request the machine does not have is the data's fault (a mod, a peer): warned, and
        // the caller drops what needed it.
        bool KnowsRequest(eActor& actor, const eTag& request, const char* who)
        {
            if (!actor.HasRealFsm() || !actor.Fsm()->HasStates() || request.IsEmpty() ||
                actor.Fsm()->RequestStatus(request) != 0)
                return true;
            WarningString(eReportPlace{"eFsmRequest", 0}, eFormat("%s: request \"%s\" unknown to %s, dropped")
                                                              .Arg(who)
                                                              .Arg(request.Text())
                                                              .Arg(DescribeEntity(&actor))
                                                              .Text());
            return false;
        }

        // Mode 2 of the "animation" request: started when not running, not held, its completion.
        bool AnimationReady(eActor* actor, const char* who)
        {
            // A machine without the "animation" request has nothing to wait for.
            if (!actor || !actor->HasRealFsm() || !actor->Fsm()->HasStates() || actor->Fsm()->RequestStatus(AnimationRequest()) == 0)
                return true;
            return actor->Fsm()->Request(Actor::Fsm::kJob, AnimationRequest(), who, Actor::Fsm::kChainInside, "none");
        }

        void SendFromMaster(const Entity::eCommand& command)
        {
            if (Entity::IsServerProcessMaster())
                Entity::SendCommand(command);
        }

        void SendDrop(eActor* actor)
        {
            if (!actor || !Entity::IsServerProcessMaster())
                return;
            Entity::eCommand command;
            command.id = 1;
            Entity::PutU32(command.payload, actor->id);
            Entity::SendCommand(command);
        }

        float ReadPair(eSDLReader& reader, float (&pair)[2])
        {
            pair[0] = reader.ReadNumber();
            pair[1] = reader.Peek(TOKEN_NUMBER) ? reader.ReadNumber() : 0.0f;
            return pair[0];
        }

        void WritePair(eSDLWriter& writer, const float (&pair)[2])
        {
            writer.WriteFloat(pair[0]);
            if (pair[1] != 0.0f)
                writer.WriteFloat(pair[1]);
        }

        float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }
    }

    // ---- ePlayAnimation ----

    void ePlayAnimation::BindOwner(eOrdered*) { KeepActorOnly(owner); }

    int32_t ePlayAnimation::Exec(int32_t mode)
    {
        eActor* actor = ActorOf(owner);
        if (mode == 2)
        {
            if (actor)
                actor->Animations().Stop(eTag(name));
            if (!local)
                SendDrop(actor);
            return 1;
        }
        if (mode == 0)
        {
            started = false;
            if (!local && actor)
                SendFromMaster(EncodePlayAnimation(actor->id, {name, speed, animationFlags, peerAddFlags}));
        }
        if (!AnimationReady(actor, "ePlayAnimation::Exec"))
            return started ? 1 : 0;
        if (animationFlags & FSM)
            return 1;
        if (!actor)
            return 2;
        const eTag tag(name);
        if (!started)
        {
            if (!actor->Animations().FindAnimation(tag))
            {
                WarningString(eReportPlace{"ePlayAnimation", 0},
                              eFormat("Animation \"%s\" not found in %s, dropped").Arg(name).Arg(DescribeEntity(actor)).Text());
                return 2;
            }
            flags |= STOP_NEEDED;
            started = true;
            actor->Animations().Play(tag, animationFlags, speed, 0, uint32_t(-1));
        }
        const Bone::eAnimator* animator = actor->Animations().Find(tag);
        return animator && animator->IsActive() ? 0 : 1;
    }

    void ePlayAnimation::Read(eSDLReader& reader)
    {
        name = reader.ReadString();
        speed = FiniteOrZero(reader.ReadNumber());
        animationFlags = reader.ReadUInt32();
        local = reader.ReadBool();
    }

    void ePlayAnimation::Write(eSDLWriter& writer) const
    {
        writer.WriteString(name).WriteFloat(speed).WriteInt32(int32_t(animationFlags)).WriteInt32(local ? 1 : 0);
    }

    void ePlayAnimation::Describe(std::string& text) const
    {
        text += eFormat("\"%1%\" speed %2%").Arg(name).Arg(speed).Text();
    }

    // ---- ePlayAnimations ----

    bool IsPauseWord(const std::string& word)
    {
        return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    }

    void BuildAnimationList(std::vector<eAnimationListEntry>& list, const std::string& text)
    {
        list.clear();
        XRnd::eRandomizer& random = XRnd::CurrentRandomizer();
        size_t at = 0;
        while (at < text.size() && list.size() < ePlayAnimations::kMaxEntries)
        {
            while (at < text.size() && text[at] == ' ')
                ++at;
            size_t end = at;
            while (end < text.size() && text[end] != ' ')
                ++end;
            if (end == at)
                break;
            eAnimationListEntry entry;
            entry.name = text.substr(at, end - at);
            entry.key = random.Unit();
            if (entry.name[0] == '-')
            {
                entry.reverse = true;
                entry.name.erase(0, 1);
            }
            list.push_back(std::move(entry));
            at = end;
        }
    }

    ePlayAnimations::ePlayAnimations(const eAnimationListParams& params, int32_t peerAddFlags)
        : listFlags(params.flags), params(params), peerAddFlags(peerAddFlags)
    {
        BuildAnimationList(entries, params.animations);
    }

    void ePlayAnimations::BindOwner(eOrdered*) { KeepActorOnly(owner); }

    bool ePlayAnimations::Restart()
    {
        if (entries.empty())
            return false;
        current = 0;
        if (listFlags & eAnimationListParams::RANDOM)
        {
            XRnd::eRandomizer& random = XRnd::CurrentRandomizer();
            for (eAnimationListEntry& entry : entries)
                entry.key = random.Unit();
            std::stable_sort(entries.begin(), entries.end(),
                             [](const eAnimationListEntry& a, const eAnimationListEntry& b) { return a.key < b.key; });
        }
        return true;
    }

    eOrder* ePlayAnimations::MakeStepOrder() const
    {
        const eAnimationListEntry& entry = entries[size_t(current)];
        if (IsPauseWord(entry.name))
            return MakeWaitOrder(std::strtof(entry.name.c_str(), nullptr));
        return MakePlayAnimationOrder(entry.name, params.speed * (entry.reverse ? -1.0f : 1.0f), 1, true, 1);
    }

    int32_t ePlayAnimations::Exec(int32_t mode)
    {
        eActor* actor = ActorOf(owner);
        if (mode == 2)
        {
            SendDrop(actor);
            return 1;
        }
        if (mode == 0)
        {
            flags |= STOP_NEEDED;
            phase = 0;
            elapsed = 0;
            if (!Restart())
                return 1;
            if (actor)
                SendFromMaster(EncodePlayAnimations(actor->id, params, peerAddFlags));
            SetChild(MakeStepOrder());
        }
        if (!AnimationReady(actor, "ePlayAnimations::Exec"))
            return 0;
        if (child)
        {
            const int32_t code = child->Process();
            if (code == 0)
            {
                elapsed += Core::QuantControl().Step();
                return 0;
            }
            DropChild();
            if (code != 1 && code != 2)
                return 1;
        }
        if (phase == 1)
        {
            phase = 0;
            SetChild(MakeStepOrder());
            return 0;
        }
        if (phase != 0)
            return 1;
        if (size_t(++current) >= entries.size())
        {
            if (!(listFlags & eAnimationListParams::LOOP))
                return 1;
            Restart();
        }
        phase = 1;
        if (params.totaltime > 0.0f && float(elapsed) > params.totaltime * 1000.0f)
            return 1;
        const float* pause = current == 0 ? params.cicledelay : params.delay;
        float seconds = pause[0];
        if (std::fabs(pause[1]) >= 1e-5f)
            seconds += (2.0f * XRnd::CurrentRandomizer().Unit() - 1.0f) * pause[1];
        SetChild(MakeWaitOrder(seconds));
        return 0;
    }

    void ePlayAnimations::Read(eSDLReader& reader)
    {
        params.animations = reader.ReadString();
        params.speed = FiniteOrZero(reader.ReadNumber());
        params.flags = reader.ReadUInt32();
        params.totaltime = FiniteOrZero(reader.ReadNumber());
        reader.ReadIdentifier();
        ReadPair(reader, params.cicledelay);
        reader.ReadIdentifier();
        ReadPair(reader, params.delay);
        for (float& value : params.cicledelay)
            value = FiniteOrZero(value);
        for (float& value : params.delay)
            value = FiniteOrZero(value);
        reader.ReadIdentifier();
        const int32_t at = reader.ReadInteger();
        elapsed = reader.ReadInteger();
        listFlags = params.flags;
        BuildAnimationList(entries, params.animations);
        // A saved index past the list starts the list afresh.
        current = at >= 0 && size_t(at) < entries.size() ? at : 0;
        if (elapsed < 0)
            elapsed = 0;
    }

    void ePlayAnimations::Write(eSDLWriter& writer) const
    {
        writer.WriteString(params.animations).WriteFloat(params.speed).WriteInt32(int32_t(params.flags)).WriteFloat(params.totaltime);
        writer.WriteWord("cycle_delay");
        WritePair(writer, params.cicledelay);
        writer.WriteWord("delay");
        WritePair(writer, params.delay);
        writer.WriteWord("current").WriteInt32(current).WriteInt32(elapsed);
    }

    void ePlayAnimations::Describe(std::string& text) const { text += eFormat("Current : %1%").Arg(current).Text(); }

    // ---- eFsmRequest ----

    void eFsmRequest::BindOwner(eOrdered*) { KeepActorOnly(owner); }

    int32_t eFsmRequest::Exec(int32_t mode)
    {
        if (mode == 2)
            return 1;
        eActor* actor = ActorOf(owner);
        if (!actor)
            return 1;
        if (mode == 0)
        {
            if (!KnowsRequest(*actor, request, "eFsmRequest::Exec"))
                return 1;
            SendFromMaster(EncodeFsmRequest(actor->id, {request.ToString(), 0, 0}));
        }
        if (!actor->HasRealFsm() || !KnowsRequest(*actor, request, "eFsmRequest::Exec"))
            return 1;
        return actor->Fsm()->Request(Actor::Fsm::kAction, request, "eFsmRequest::Exec", Actor::Fsm::kChainInside, "none") ? 1 : 0;
    }

    void eFsmRequest::Read(eSDLReader& reader) { request = eTag(reader.ReadString()); }

    void eFsmRequest::Write(eSDLWriter& writer) const { writer.WriteString(request.ToString()); }

    void eFsmRequest::Describe(std::string& text) const { text += eFormat("\"%1%\"").Arg(request.ToString()).Text(); }

    // ---- Factories ----

    eOrder* MakePlayAnimationOrder(const std::string& name, float speed, uint32_t flags, bool local, int32_t peerAddFlags)
    {
        return new ePlayAnimation(name, speed, flags, local, peerAddFlags);
    }

    eOrder* MakePlayAnimationsOrder(const eAnimationListParams& params, int32_t peerAddFlags)
    {
        return new ePlayAnimations(params, peerAddFlags);
    }

    eOrder* MakeFsmRequestOrder(const eTag& request) { return new eFsmRequest(request); }

    // ---- Commands ----

    Entity::eCommand EncodePlayAnimation(uint32_t actor, const ePlayAnimationPayload& payload)
    {
        Entity::eCommand command;
        command.id = kPlayAnimationCommand;
        Entity::PutU32(command.payload, actor);
        Entity::PutString(command.payload, payload.name);
        Entity::PutFloat(command.payload, payload.speed);
        Entity::PutU32(command.payload, payload.flags);
        Entity::PutU32(command.payload, uint32_t(payload.peerAddFlags));
        return command;
    }

    Entity::eCommand EncodePlayAnimations(uint32_t actor, const eAnimationListParams& params, int32_t peerAddFlags)
    {
        Entity::eCommand command;
        command.id = kPlayAnimationsCommand;
        Entity::PutU32(command.payload, actor);
        Entity::PutString(command.payload, params.animations);
        Entity::PutFloat(command.payload, params.speed);
        Entity::PutU32(command.payload, params.flags);
        Entity::PutFloat(command.payload, params.totaltime);
        Entity::PutU8(command.payload, params.paint ? 1 : 0);
        for (float value : params.cicledelay)
            Entity::PutFloat(command.payload, value);
        for (float value : params.delay)
            Entity::PutFloat(command.payload, value);
        Entity::PutU32(command.payload, uint32_t(peerAddFlags));
        return command;
    }

    Entity::eCommand EncodeFsmRequest(uint32_t actor, const eFsmRequestPayload& payload)
    {
        Entity::eCommand command;
        command.id = kFsmRequestCommand;
        Entity::PutU32(command.payload, actor);
        Entity::PutString(command.payload, payload.request);
        Entity::PutU8(command.payload, payload.mode);
        Entity::PutU8(command.payload, payload.reset);
        return command;
    }

    namespace
    {
        bool FiniteFloat(Entity::ePayloadReader& in, float& out) { return in.Float(out) && std::isfinite(out); }
        // Add flags a peer may ask for: bottom, top, replace.
        int32_t PeerFlags(uint32_t bits) { return int32_t(bits & 0x7); }
    }

    bool DecodePlayAnimation(const Entity::eCommand& command, uint32_t& actor, ePlayAnimationPayload& payload)
    {
        Entity::ePayloadReader in(command.payload);
        ePlayAnimationPayload read;
        uint32_t addFlags = 0;
        if (command.id != kPlayAnimationCommand || !in.U32(actor) || !in.String(read.name) || !FiniteFloat(in, read.speed) ||
            !in.U32(read.flags) || !in.U32(addFlags) || !in.Done())
            return false;
        read.peerAddFlags = PeerFlags(addFlags);
        payload = std::move(read);
        return true;
    }

    bool DecodePlayAnimations(const Entity::eCommand& command, uint32_t& actor, eAnimationListParams& params,
                              int32_t& peerAddFlags)
    {
        Entity::ePayloadReader in(command.payload);
        eAnimationListParams read;
        uint8_t paint = 0;
        uint32_t addFlags = 0;
        if (command.id != kPlayAnimationsCommand || !in.U32(actor) || !in.String(read.animations) ||
            !FiniteFloat(in, read.speed) || !in.U32(read.flags) || !FiniteFloat(in, read.totaltime) || !in.U8(paint) ||
            !FiniteFloat(in, read.cicledelay[0]) || !FiniteFloat(in, read.cicledelay[1]) || !FiniteFloat(in, read.delay[0]) ||
            !FiniteFloat(in, read.delay[1]) || !in.U32(addFlags) || !in.Done() || paint > 1)
            return false;
        read.paint = paint != 0;
        params = std::move(read);
        peerAddFlags = PeerFlags(addFlags);
        return true;
    }

    bool DecodeFsmRequest(const Entity::eCommand& command, uint32_t& actor, eFsmRequestPayload& payload)
    {
        Entity::ePayloadReader in(command.payload);
        eFsmRequestPayload read;
        if (command.id != kFsmRequestCommand || !in.U32(actor) || !in.String(read.request) || !in.U8(read.mode) ||
            !in.U8(read.reset) || !in.Done() || read.mode > 2 || read.reset > 1)
            return false;
        payload = std::move(read);
        return true;
    }

    namespace
    {
        eActor* TargetActor(uint32_t id, uint16_t command)
        {
            auto* actor = dynamic_cast<eActor*>(Entity::FindRegisteredEntity(id));
            if (!actor)
                WarningString(eReportPlace{"eOrderCommand", 0}, eFormat("command %d for %d: no such actor").Arg(int32_t(command)).Arg(int32_t(id)).Text());
            return actor;
        }

        bool OnPlayAnimation(const Entity::eCommand& command)
        {
            uint32_t id = 0;
            ePlayAnimationPayload payload;
            if (!DecodePlayAnimation(command, id, payload))
                return false;
            eActor* actor = TargetActor(id, command.id);
            if (!actor)
                return false;
            actor->AddOrder(MakePlayAnimationOrder(payload.name, payload.speed, payload.flags, true, 1),
                            {uint32_t(payload.peerAddFlags), 0});
            return true;
        }

        bool OnPlayAnimations(const Entity::eCommand& command)
        {
            uint32_t id = 0;
            eAnimationListParams params;
            int32_t addFlags = 0;
            if (!DecodePlayAnimations(command, id, params, addFlags))
                return false;
            eActor* actor = TargetActor(id, command.id);
            if (!actor)
                return false;
            auto* order = static_cast<ePlayAnimations*>(MakePlayAnimationsOrder(params, 1));
            actor->AddOrder(order, {uint32_t(addFlags), 0});
            return true;
        }

        bool OnFsmRequest(const Entity::eCommand& command)
        {
            uint32_t id = 0;
            eFsmRequestPayload payload;
            if (!DecodeFsmRequest(command, id, payload))
                return false;
            eActor* actor = TargetActor(id, command.id);
            if (!actor)
                return false;
            const eTag request(payload.request);
            if (!KnowsRequest(*actor, request, "eFsmRequestCommand::Execute"))
                return true;
            if (payload.reset && actor->HasRealFsm())
                actor->Fsm()->DropAllRequests();
            if (payload.mode == 0)
                actor->AddOrder(MakeFsmRequestOrder(request), {Order::eOrderFlags::BOTTOM, 0});
            else if (actor->HasRealFsm())
                actor->Fsm()->Request(payload.mode == 1 ? Actor::Fsm::kSwitch : Actor::Fsm::kState, request,
                                      "eFsmRequestCommand::Execute", Actor::Fsm::kChainInside, "none");
            return true;
        }
    }

    void InstallAnimationCommandHandlers()
    {
        Entity::SetCommandHandler(kPlayAnimationCommand, &OnPlayAnimation);
        Entity::SetCommandHandler(kPlayAnimationsCommand, &OnPlayAnimations);
        Entity::SetCommandHandler(kFsmRequestCommand, &OnFsmRequest);
    }
}
