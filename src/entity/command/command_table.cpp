#include "entity/command/command_table.h"

#include <utility>

#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "io/stream.h"

namespace Entity
{
    bool ExecuteForwardedCommand(const eCommand& command);
}

namespace CommandTableDetail
{
    // A command of the table whose owner still decodes its payload itself (through
    // Entity::SetCommandHandler): the payload travels as it is and the owner's handler checks it.
    class eForwardedCommand : public Entity::eEntityCommandBase
    {
    public:
        explicit eForwardedCommand(uint16_t commandId) : eEntityCommandBase(commandId) {}
        void Write(IO::eStream& stream) const override
        {
            if (!payload.empty())
                stream.Write(payload.data(), uint32_t(payload.size()));
        }
        bool Read(IO::eStream& stream) override
        {
            payload.resize(size_t(stream.Remaining()));
            if (!payload.empty())
                stream.Read(payload.data(), uint32_t(payload.size()));
            return true;
        }
        bool Execute() override { return Entity::ExecuteForwardedCommand(Entity::eCommand{id, payload}); }

        std::vector<uint8_t> payload;
    };

    template <uint16_t Id>
    Entity::eEntityCommandBase* MakeForwarded()
    {
        return new eForwardedCommand(Id);
    }

    template <uint16_t... Ids>
    struct eForwardedIds
    {
        static void Register(Entity::eEntityCommandRouter& router) { (router.Register(Ids, &MakeForwarded<Ids>), ...); }
    };

    // The ids whose classes are not built yet; their owners decode the bytes.
    using eForwarded = eForwardedIds<3,4,5,6,7,13,14,16,17,18,19,20,21,22,23,33,34,40,41,42,43,44,46,47,48,49,50,51,52,54,55,56,57,58,59,60,61,63,64,65,66,67,68,69,70,71,73,74,75,76,77,81,82,83,84,85,86,87,88,89,90,91,93,95,96,97,98,99,101,102,103,104,105,107,108,110,111,112,113,114,115,116,117,118,119,120,121,122,123,125,126,127,128>;
}

namespace Entity
{
    void RegisterForwardedCommands(eEntityCommandRouter& router) { CommandTableDetail::eForwarded::Register(router); }

    const std::vector<eCommandClass>& CommandClasses()
    {
        static const std::vector<eCommandClass> classes = {
            {1, "eOrderDropCommand", kActorTarget},
            {2, "eEntityAssignIdCommand", kEntityTarget},
            {3, "eUnitSpawnCommand", kNoTarget},
            {4, "eExtraSpawnCommand", kNoTarget},
            {5, "eHelperSpawnCommand", kNoTarget},
            {6, "eActionSpawnHumanCommand", kNoTarget},
            {7, "ePlacerSlotIdCommand", kGameEntityTarget},
            {8, "eObserverUpdateCommand", kActorTarget},
            {9, "eOrderMoveCommand", kActorTarget},
            {12, "eWeaponTargetCommand", kActorTarget},
            {13, "eWeaponThrowerShootingCommand", kActorTarget},
            {14, "eWeaponBulletShootingCommand", kActorTarget},
            {15, "eAmmoLoadCommand", kActorTarget},
            {16, "eInventoryTransferCommand", kGameEntityTarget},
            {17, "eInventoryTransferCancelCommand", kGameEntityTarget},
            {18, "eInventoryExpendCommand", kGameEntityTarget},
            {19, "eInventoryKickCommand", kGameEntityTarget},
            {20, "eInvetoryOpStateSyncCommand", kGameEntityTarget},
            {21, "eInvetoryOpNotifySyncCommand", kGameEntityTarget},
            {22, "eInventoryArrangeCommand", kGameEntityTarget},
            {23, "eInventoryRemoveCommand", kGameEntityTarget},
            {24, "eOrderRotateCommand", kActorTarget},
            {25, "eSetMovementModeCommand", kActorTarget},
            {26, "eSetMovementModeLimitCommand", kActorTarget},
            {27, "eSetStaminaMovementModeLimitCommand", kActorTarget},
            {28, "eSetMovementTypeCommand", kActorTarget},
            {29, "eSetMovementSpeedCommand", kActorTarget},
            {30, "eChassisFootSetModeCommand", kActorTarget},
            {31, "eChassisFootOnMovementTypeChangeCommand", kActorTarget},
            {32, "eSetTerrainTypeCommand", kActorTarget},
            {33, "eCoverSectorCommand", kActorTarget},
            {34, "eCoverMoveCommand", kActorTarget},
            {36, "eEntityDeleteCommand", kEntityTarget},
            {37, "eEntityInactiveCommand", kEntityTarget},
            {38, "ePlacementUpdateCommand", kGameEntityTarget},
            {39, "eSimulationCommand", kGameEntityTarget},
            {40, "eHumanSimulationCommand", kActorTarget},
            {41, "eHumanKnockDownCommand", kActorTarget},
            {42, "eHumanFightBlowCommand", kActorTarget},
            {43, "eHealthDamageCommand", kActorTarget},
            {44, "eVehicleHealthDamageCommand", kActorTarget},
            {45, "eFsmRequestIdleCommand", kActorTarget},
            {46, "eFsmRequestCommand", kActorTarget},
            {47, "eBoarderEmitCommand", kGameEntityTarget},
            {48, "eBoarderStartOutCommand", kGameEntityTarget},
            {49, "eBoarderCollectCommand", kGameEntityTarget},
            {50, "eBoarderStartInCommand", kGameEntityTarget},
            {51, "eBoarderMoveCommand", kGameEntityTarget},
            {52, "eBoarderSwapCommand", kGameEntityTarget},
            {53, "eBoarderWalkerSyncCommand", kGameEntityTarget},
            {54, "eBoarderCancelCommand", kGameEntityTarget},
            {55, "ePlacerMoveCommand", kGameEntityTarget},
            {56, "eActorTalkCommand", kActorTarget},
            {57, "eAttachCommand", kActorTarget},
            {58, "eDetachCommand", kActorTarget},
            {59, "eStopBazookaReloadAnimationCommand", kActorTarget},
            {60, "eStopLongReloadAnimationCommand", kActorTarget},
            {61, "eStopHealingAnimationCommand", kActorTarget},
            {62, "eFlareSpawnCommand", kGameEntityTarget},
            {63, "eSmokeDecoySpawnCommand", kNoTarget},
            {64, "eParticleGeneratorSpawnCommand", kEntityTarget},
            {65, "eBuildFortificationCommand", kGameEntityTarget},
            {66, "eIASpawnCommand", kEntityTarget},
            {67, "eIATearCommand", kGameEntityTarget},
            {68, "eIASetSkeletonCommand", kGameEntityTarget},
            {69, "eStuffDetonateCommand", kGameEntityTarget},
            {70, "eAirstrikeCommand", kNoTarget},
            {71, "eCampaignAirstrikeCommand", kNoTarget},
            {73, "eCampaignReconnaisanceCommand", kNoTarget},
            {74, "eIASyncCommand", kNoTarget},
            {75, "eIABoneCutCommand", kGameEntityTarget},
            {76, "eIAIEntitySpawnCommand", kEntityTarget},
            {77, "eUseMedkitCommand", kGameEntityTarget},
            {78, "eVitalitySyncCommand", kActorTarget},
            {79, "eVitalityStateSyncCommand", kActorTarget},
            {80, "eResourceExtenderSyncCommand", kActorTarget},
            {81, "eOrderPlayAnimationCommand", kActorTarget},
            {82, "eOrderPlayAnimationsCommand", kActorTarget},
            {83, "eOrderFortifyVisualizingCommand", kActorTarget},
            {84, "eOrderFortificationCommand", kActorTarget},
            {85, "eOrderHealCommand", kActorTarget},
            {86, "eOrderMedicCommand", kActorTarget},
            {87, "eOrderRepairCommand", kActorTarget},
            {88, "eOrderMineCommand", kActorTarget},
            {89, "eOrderMineVisualizingCommand", kActorTarget},
            {90, "eEnableBoneCommand", kEntityTarget},
            {91, "eMineCommand", kGameEntityTarget},
            {92, "eCannonStateCommand", kActorTarget},
            {93, "eExamineBeginCommand", kActorTarget},
            {95, "eGamePointsUpdateCommand", kNoTarget},
            {96, "eEMAddCommand", kNoTarget},
            {97, "eEMRemoveCommand", kNoTarget},
            {98, "eActorAssignCommand", kActorTarget},
            {99, "eSceneTriggerCommand", kNoTarget},
            {101, "eSceneActionCommand", kNoTarget},
            {102, "eInteractionProcessCommand", kNoTarget},
            {103, "eAltitudeCommand", kActorTarget},
            {104, "eSceneEntityCloneCommand", kGameEntityTarget},
            {105, "eFlagCaptureStateCommand", kNoTarget},
            {107, "eCampaignEmplacementCommand", kNoTarget},
            {108, "eEntityTagsCommand", kGameEntityTarget},
            {110, "eOrderBombDropCommand", kActorTarget},
            {111, "eOrderAirJetDestroyCommand", kActorTarget},
            {112, "eMatchFireCommand", kActorTarget},
            {113, "ePourOverCommand", kActorTarget},
            {114, "eUndermineCommand", kActorTarget},
            {115, "ePlantCommand", kActorTarget},
            {116, "eActionResetCommand", kNoTarget},
            {117, "eKillCrewCommand", kActorTarget},
            {118, "eUnitBurnCommand", kActorTarget},
            {119, "eDyingAnimationCommand", kActorTarget},
            {120, "eManualShotCommand", kActorTarget},
            {121, "eReserveHandsCommand", kActorTarget},
            {122, "ePourInCommand", kActorTarget},
            {123, "ePourOutCommand", kActorTarget},
            {124, "eGameStatsDestroyEventCommand", kNoTarget},
            {125, "eExplodeInventoryCommand", kNoTarget},
            {126, "eSupplyZoneUpdateCommand", kGameEntityTarget},
            {127, "eUnitChassisSwitchCommand", kActorTarget},
            {128, "eDropInstantCommand", kActorTarget},
        };
        return classes;
    }

    const eCommandClass* FindCommandClass(uint32_t id)
    {
        for (const eCommandClass& entry : CommandClasses())
            if (entry.id == id)
                return &entry;
        return nullptr;
    }
}
