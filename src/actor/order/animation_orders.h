#pragma once
// Orders that play skeleton animations: one animation until it runs out, a list of animations with
// pauses, shuffling, looping and a time limit, and a named request of the actor's animation state
// machine. Each waits for the state machine's "animation" request before it touches the skeleton.
// On the master they are replicated with commands 81, 82 and 46; peers rebuild them from the
// commands, decoded within their bytes (a short or oversized payload is refused whole).

#include <cstdint>
#include <string>
#include <vector>

#include "actor/order/order.h"
#include "text/tag.h"

namespace Entity
{
    struct eCommand;
}

namespace Order
{
    class ePlayAnimation : public eSingleOrder
    {
    public:
        // The order's own flag: hand the animation to the human's state machine as its stand
        // animation instead of playing it.
        static constexpr uint32_t FSM = 0x20000;
        static constexpr uint32_t LOOP = 0x100;

        ePlayAnimation() = default;
        ePlayAnimation(std::string name, float speed, uint32_t flags, bool local, int32_t peerAddFlags)
            : speed(speed), animationFlags(flags), peerAddFlags(peerAddFlags), name(std::move(name)), local(local) {}
        const char* Name() const override { return "ePlayAnimation"; }
        void BindOwner(eOrdered* newOwner) override;
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void Describe(std::string& text) const override;

        float speed = 1.0f;
        uint32_t animationFlags = 0;
        int32_t peerAddFlags = 1;
        std::string name;
        bool started = false;
        bool local = false;
    };

    struct eAnimationListParams
    {
        static constexpr uint32_t LOOP = 0x100;
        static constexpr uint32_t RANDOM = 0x10000;
        std::string animations;
        float speed = 1.0f;
        uint32_t flags = 0;
        float totaltime = -1.0f;
        bool paint = false;
        float cicledelay[2] = {0.0f, 0.0f};
        float delay[2] = {0.0f, 0.0f};
    };

    struct eAnimationListEntry
    {
        std::string name;
        float key = 0.0f;
        bool reverse = false;
    };

    class ePlayAnimations : public eSingleOrder
    {
    public:
        // Entries one list holds; a longer text keeps the first ones.
        static constexpr size_t kMaxEntries = 256;

        ePlayAnimations() = default;
        ePlayAnimations(const eAnimationListParams& params, int32_t peerAddFlags);
        const char* Name() const override { return "ePlayAnimations"; }
        void BindOwner(eOrdered* newOwner) override;
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void Describe(std::string& text) const override;

        const std::vector<eAnimationListEntry>& Entries() const { return entries; }
        int32_t Current() const { return current; }
        int32_t Elapsed() const { return elapsed; }
        const eAnimationListParams& Params() const { return params; }

    private:
        bool Restart();
        eOrder* MakeStepOrder() const;

        std::vector<eAnimationListEntry> entries;
        int32_t current = 0;
        uint32_t listFlags = 0;
        eAnimationListParams params;
        int32_t phase = 0;
        int32_t elapsed = 0;
        int32_t peerAddFlags = 1;
    };

    class eFsmRequest : public eSingleOrder
    {
    public:
        eFsmRequest() = default;
        explicit eFsmRequest(const eTag& request) : request(request) {}
        const char* Name() const override { return "eFsmRequest"; }
        void BindOwner(eOrdered* newOwner) override;
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void Describe(std::string& text) const override;

        eTag request;
    };

    // Splits the text into entries (a leading '-' plays backwards), one key drawn per word.
    void BuildAnimationList(std::vector<eAnimationListEntry>& list, const std::string& text);
    // A word of digits and '.' only is a pause of that many seconds.
    bool IsPauseWord(const std::string& word);

    eOrder* MakePlayAnimationOrder(const std::string& name, float speed, uint32_t flags, bool local, int32_t peerAddFlags);
    eOrder* MakePlayAnimationsOrder(const eAnimationListParams& params, int32_t peerAddFlags);
    eOrder* MakeFsmRequestOrder(const eTag& request);

    // The replicating commands: payloads after the actor reference, and their decoding (false for
    // a short, oversized or trailing payload; nothing is changed then).
    constexpr uint16_t kFsmRequestCommand = 46;
    constexpr uint16_t kPlayAnimationCommand = 81;
    constexpr uint16_t kPlayAnimationsCommand = 82;
    struct ePlayAnimationPayload
    {
        std::string name;
        float speed = 1.0f;
        uint32_t flags = 0;
        int32_t peerAddFlags = 1;
    };
    struct eFsmRequestPayload
    {
        std::string request;
        uint8_t mode = 0;
        uint8_t reset = 0;
    };
    Entity::eCommand EncodePlayAnimation(uint32_t actor, const ePlayAnimationPayload& payload);
    Entity::eCommand EncodePlayAnimations(uint32_t actor, const eAnimationListParams& params, int32_t peerAddFlags);
    Entity::eCommand EncodeFsmRequest(uint32_t actor, const eFsmRequestPayload& payload);
    bool DecodePlayAnimation(const Entity::eCommand& command, uint32_t& actor, ePlayAnimationPayload& payload);
    bool DecodePlayAnimations(const Entity::eCommand& command, uint32_t& actor, eAnimationListParams& params,
                              int32_t& peerAddFlags);
    bool DecodeFsmRequest(const Entity::eCommand& command, uint32_t& actor, eFsmRequestPayload& payload);
    // Hands commands 46, 81 and 82 to the orders (on the peers).
    void InstallAnimationCommandHandlers();
}
