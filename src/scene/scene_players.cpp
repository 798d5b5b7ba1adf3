#include "scene/scene_players.h"

#include "base/fatal_error.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "scene/registered_entity.h"
#include "scene/scene_file_events.h"
#include "scene/statistics.h"

#include <algorithm>

namespace Scene
{
namespace ScenePlayersDetail
{
    struct ePlayersState
    {
        uint8_t current = kNoPlayer;
        uint8_t user = kNoPlayer;
        int count = 8;
        std::string aliases[kMaxPlayers];
        PlayerTable diplomacy;
        PlayerTable defaults;
        bool alliesDamageable = false;
    };

    ePlayersState& PlayersState()
    {
        static ePlayersState state;
        return state;
    }

    constexpr uint32_t kColors[16] = {0xff7f7f7f, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff,
                                      0xff00ffff, 0xffffffff, 0xff000000, 0xff8c0000, 0xff0a4119, 0xffa6a600,
                                      0xff00007f, 0xff82007d, 0xff1e9632, 0xffff9900};
}


int PlayerTable::Relation(int a, int b) const
{
    if (a == b)
        return 2;
    if (a < 0 || b < 0 || a >= kMaxPlayers || b >= kMaxPlayers)
        return 0;
    return cells[size_t(a + width * b)];
}

void PlayerTable::SetRelation(int a, int b, int relation)
{
    if (a < 0 || b < 0 || a >= kMaxPlayers || b >= kMaxPlayers)
        return;
    cells[size_t(a + width * b)] = relation;
    cells[size_t(b + width * a)] = relation;
}

void PlayerTable::FillEnemies()
{
    std::fill(cells.begin(), cells.end(), 1);
}

void InitScenePlayers()
{
    ResetScenePlayers();
    Stats::InitSceneCollector();
}

void ResetScenePlayers()
{
    ScenePlayersDetail::ePlayersState& state = ScenePlayersDetail::PlayersState();
    state.current = kNoPlayer;
    state.user = kNoPlayer;
    state.count = 8;
    for (std::string& alias : state.aliases)
        alias.clear();
    state.diplomacy.FillEnemies();
    state.defaults.FillEnemies();
    state.alliesDamageable = false;
}

void ReadScenePlayers(eSDLReader& reader)
{
    InitScenePlayers();
    ScenePlayersDetail::ePlayersState& state = ScenePlayersDetail::PlayersState();
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        const std::string word = reader.ReadIdentifier(true);
        if (word == "user")
        {
            const int32_t user = reader.ReadInteger();
            if (user >= 0 && user < kMaxPlayers)
                state.user = uint8_t(user);
            else
            {
                state.user = kNoPlayer;
                KV_WARNING("Players block: user " + std::to_string(user) + " is no player (players are 0 to 17); no local player");
            }
        }
        else if (word == "count")
        {
            state.count = std::clamp(reader.ReadInteger(), 0, kMaxPlayers);
            Stats::InitSceneCollector();
        }
        else if (word == "alias")
        {
            const int index = reader.ReadInteger();
            std::string alias = reader.ReadString();
            if (index >= 0 && index < kMaxPlayers)
                state.aliases[index] = std::move(alias);
            else
                KV_WARNING("Players block: alias of player " + std::to_string(index) + " ignored (players are 0 to 17)");
        }
        else if (word == "diplomacy")
        {
            for (int a = 0; a < state.count; ++a)
                for (int b = 0; b < state.count; ++b)
                    state.diplomacy.cells[size_t(a + kMaxPlayers * b)] = reader.ReadInteger();
        }
        else
            reader.ReportError("eScenePlayers", 0, "unexpected token");
        reader.ReadBlockEnd();
    }
}

void WriteScenePlayers(eSDLWriter& writer)
{
    const ScenePlayersDetail::ePlayersState& state = ScenePlayersDetail::PlayersState();
    if (state.user < kMaxPlayers)
        writer.BeginBlock().WriteWord("user").WriteInt32(state.user).EndBlock().NewLine();
    if (state.count != 8)
        writer.BeginBlock().WriteWord("count").WriteInt32(state.count).EndBlock().NewLine();
    for (int i = 0; i < state.count; ++i)
        if (!state.aliases[i].empty())
            writer.BeginBlock().WriteWord("alias").WriteInt32(i).WriteString(state.aliases[i]).EndBlock().NewLine();
    if (!(state.diplomacy == state.defaults))
    {
        writer.BeginBlock().WriteWord("diplomacy").NewLine();
        for (int a = 0; a < state.count; ++a)
        {
            for (int b = 0; b < state.count; ++b)
                writer.WriteInt32(state.diplomacy.cells[size_t(a + kMaxPlayers * b)]);
            writer.NewLine();
        }
        writer.EndBlock().NewLine();
    }
}

void ResetCurrentPlayer()
{
    ScenePlayersDetail::PlayersState().current = kNoPlayer;
}

uint8_t CurrentPlayer()
{
    return ScenePlayersDetail::PlayersState().current;
}

uint8_t ScenePlayersUser()
{
    return ScenePlayersDetail::PlayersState().user;
}

void SelectPlayer(uint8_t player)
{
    ScenePlayersDetail::ePlayersState& state = ScenePlayersDetail::PlayersState();
    if (player == state.current)
        return;
    // Without a multiplayer game every player may be taken; the visibility refresh and the mission
    // modifiers belong to the scene and the mission logic.
    state.current = player;
    Events::Scene::cmUserChanged changed;
    SendEvent(changed);
}

int PlayerRelation(int a, int b)
{
    return ScenePlayersDetail::PlayersState().diplomacy.Relation(a, b);
}

PlayerTable& Diplomacy()
{
    return ScenePlayersDetail::PlayersState().diplomacy;
}

int PlayerRelationToActor(int p, const eRegisteredEntity* other, bool own)
{
    if (!other || !other->isActor)
        return 0;
    const int o = other->player;
    const int q = own ? o : other->maskPlayer;
    if (p == q || p == o)
        return 2;
    if (p >= kMaxPlayers || o >= kMaxPlayers || p < 0)
        return 0;
    return ScenePlayersDetail::PlayersState().diplomacy.cells[size_t(p + kMaxPlayers * o)];
}

int RelationOfActors(const eRegisteredEntity* self, const eRegisteredEntity* other, bool own)
{
    return PlayerRelationToActor(self ? self->player : kNoPlayer, other, own);
}

std::string PlayerName(int index)
{
    if (index >= 0 && index < kMaxPlayers && !ScenePlayersDetail::PlayersState().aliases[index].empty())
        return ScenePlayersDetail::PlayersState().aliases[index];
    return "player " + std::to_string(index);
}

void SetPlayerAlias(int index, const std::string& alias)
{
    if (index >= 0 && index < kMaxPlayers)
        ScenePlayersDetail::PlayersState().aliases[index] = alias;
}

uint32_t PlayerColor(int index)
{
    return ScenePlayersDetail::kColors[std::clamp(index, 0, 15)];
}

uint32_t RelationColor(int relation)
{
    switch (relation)
    {
    case 0:
        return 0xffffff00;
    case 1:
        return 0xffff0000;
    case 2:
        return 0xff00ff00;
    default:
        return 0xffffffff;
    }
}

int PlayerCount()
{
    return ScenePlayersDetail::PlayersState().count;
}

void SetPlayerCount(int count)
{
    ScenePlayersDetail::PlayersState().count = std::clamp(count, 0, kMaxPlayers);
    Stats::InitSceneCollector();
}

bool IsLocalPlayerIndex(int player)
{
    return player == ScenePlayersDetail::PlayersState().current;
}

bool IsLocalSoloPlayer(int player)
{
    return player == ScenePlayersDetail::PlayersState().current;
}

bool IsFlaggedGamePlayer(int)
{
    return false;
}

void UpdateAllyDamage()
{
    // Only a multiplayer game's settings let allies damage each other.
    ScenePlayersDetail::PlayersState().alliesDamageable = false;
}

bool PlayerMayDamage(int p, const eRegisteredEntity* target)
{
    if (!target)
        return true;
    if (target->HasFlag(ENTITY_DELETED))
        return false;
    if (ScenePlayersDetail::PlayersState().alliesDamageable || p >= kMaxPlayers || p < 0 || !target->isActor)
        return true;
    if (target->player == p)
        return false;
    if (target->player >= kMaxPlayers)
        return true;
    return ScenePlayersDetail::PlayersState().diplomacy.cells[size_t(p + kMaxPlayers * target->player)] != 2;
}

bool MayDamage(const eRegisteredEntity* attacker, const eRegisteredEntity* target)
{
    return PlayerMayDamage(attacker ? attacker->player : kNoPlayer, target);
}
}
