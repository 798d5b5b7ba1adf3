#pragma once
// The players of the current battle (0-17; 255 is none): their number, display names, the diplomacy
// between every pair, the local player and the player the user takes when the scene enters game
// mode. Read and written as the "Players" block of a mission file. Relations: 0 neutral, 1 enemy,
// 2 ally; a player is its own ally and a pair with an index above 17 is neutral.
//
// Process-wide and unguarded: changed by scene loading, the scene manager and the simulation step
// on their thread, read everywhere.

#include <cstdint>
#include <string>
#include <vector>

class eSDLReader;
class eSDLWriter;

namespace Scene
{
    class eRegisteredEntity;

    constexpr int kMaxPlayers = 18;
    constexpr uint8_t kNoPlayer = 255;

    struct PlayerTable
    {
        std::vector<int32_t> cells = std::vector<int32_t>(kMaxPlayers * kMaxPlayers, 1);
        int width = kMaxPlayers;
        int height = kMaxPlayers;

        int Relation(int a, int b) const;
        // Symmetric; indices above 17 are ignored.
        void SetRelation(int a, int b, int relation);
        void FillEnemies();
        bool operator==(const PlayerTable& other) const { return cells == other.cells; }
    };

    // A new battle's players; also starts the battle's statistics.
    void InitScenePlayers();
    // The players as before any battle, statistics untouched (the scene's teardown).
    void ResetScenePlayers();
    void ReadScenePlayers(eSDLReader& reader);
    void WriteScenePlayers(eSDLWriter& writer);
    void ResetCurrentPlayer();
    uint8_t CurrentPlayer();
    void SelectPlayer(uint8_t player);
    // The player the Players block names as the user (255 when none).
    uint8_t ScenePlayersUser();
    int PlayerRelation(int a, int b);
    PlayerTable& Diplomacy();
    int RelationOfActors(const eRegisteredEntity* self, const eRegisteredEntity* other, bool own);
    int PlayerRelationToActor(int player, const eRegisteredEntity* other, bool own);
    std::string PlayerName(int index);
    void SetPlayerAlias(int index, const std::string& alias);
    uint32_t PlayerColor(int index);
    uint32_t RelationColor(int relation);
    int PlayerCount();
    void SetPlayerCount(int count);
    bool IsLocalPlayerIndex(int player);
    bool IsLocalSoloPlayer(int player);
    bool IsFlaggedGamePlayer(int player);
    void UpdateAllyDamage();
    bool PlayerMayDamage(int player, const eRegisteredEntity* target);
    bool MayDamage(const eRegisteredEntity* attacker, const eRegisteredEntity* target);
}
