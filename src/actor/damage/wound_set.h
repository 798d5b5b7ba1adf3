#pragma once
// Wounds: the marks damage leaves on an entity's volumes. A damage record per struck area carries a
// damage level (0 to 1) that picks a damage decal from the volume's material; wound decal records
// are placed where a projectile of some calibre struck and pick their decals from the material's
// wound block for that calibre. The set belongs to the entity's armour record, which adds a wound
// after a damaging hit, saves the records and casts them again after loading.
//
// Decals are not saved: a record keeps its frame in the volume's local space, the roll of its
// picture and its level, and casts its decals again whenever it is bound. The roll is drawn from
// the calling thread's own generator, never the synchronised one: marks are not battle state.
//
// Runs on the "quant" thread; casting queues work for the render side through DecalServices().

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geometry/matrix.h"
#include "text/tag.h"

class eGameEntity;
class eSDLReader;
class eSDLWriter;
class eGameEntityMaterial;
namespace Entity
{
    class eVolume;
    class eVolumeGeneric;
}

namespace Damage
{
    // Where a decal goes: the volume's bone, or every bone of the entity's skeleton whose "id"
    // parameter is the volume's damage component.
    struct eDecalTarget
    {
        const eGameEntity* entity = nullptr;
        eTag bone;
        eTag component;
    };

    // The mesh decal system (the meshes' own, once they cast decals). Empty slots cast nothing.
    struct eDecalServices
    {
        // Casts one decal and appends the ids it made (0 is never an id).
        void (*castMeshDecal)(const eDecalTarget& target, const std::string& sprite, const Matrix4x3& matrix,
                              float number, int32_t flag, std::vector<uint32_t>& ids) = nullptr;
        void (*removeMeshDecal)(const eDecalTarget& target, uint32_t id) = nullptr;
        // The sprite's texture rectangle; false when the sprite is unknown.
        bool (*spriteSize)(const std::string& sprite, float& width, float& height) = nullptr;
        // The shared definition of a volume (thickness, quality, material, bone, component);
        // null: none, every value at its default.
        const Entity::eVolumeGeneric* (*volumeDefinition)(const Entity::eVolume& volume) = nullptr;
    };
    eDecalServices& DecalServices();

    // The definition's material, or the shared default record.
    const eGameEntityMaterial& VolumeMaterial(const Entity::eVolumeGeneric* definition);
    const Entity::eVolumeGeneric* VolumeDefinition(const Entity::eVolume* volume);

    // Where and how a projectile struck.
    struct eWoundHit
    {
        GenericVec3 point;
        GenericVec3 direction;
        Entity::eVolume* volume = nullptr;
    };

    struct eWoundRecord
    {
        Entity::eVolume* volume = nullptr;
        eTag volumeName;
        float roll = 0.0f;
        Matrix4x3 matrix;
        // Most records keep a few ids; the vector reserves room for a dozen at once.
        std::vector<uint32_t> decals;
        float level = 0.0f;
        float calibre = 0.0f;
    };

    class eWoundSet
    {
    public:
        // The wound decal records kept after an addition: the oldest go first.
        static constexpr size_t kMaxWoundDecals = 17;
        // A saved set holds at most this many records of each kind.
        static constexpr size_t kMaxRecords = 4096;

        eWoundSet() = default;
        ~eWoundSet();
        eWoundSet(const eWoundSet&) = delete;
        eWoundSet& operator=(const eWoundSet&) = delete;

        // After a damaging hit: level is the share of the armour's resistance used, exact asks for
        // a record of the struck volume itself. Nothing when the volume's material has no wound
        // blocks.
        void AddWound(const eWoundHit& hit, float level, float calibre, bool exact);
        // Every record finds its volume by name on the entity; the found ones cast again.
        void Rebind(eGameEntity& entity);
        // Every bound record casts again (after the meshes were rebuilt).
        void ReapplyAll();
        // Removes the damage records the predicate picks (decals first); the rest keep their order.
        void RemoveWhere(const std::function<bool(const eWoundRecord&)>& predicate);
        // Removes every record and its decals.
        void Clear();
        // The block form: one "damage" or "wound" block per record, damage records first. Reading
        // appends; counts are bounded and non-finite numbers refused in the reader's mode.
        void Read(eSDLReader& reader);
        void Write(eSDLWriter& writer) const;
        bool IsEmpty() const { return damage.empty() && wounds.empty(); }
        // Debug: spheres at damage records, lines along wound decals.
        void Paint() const;

        const std::vector<eWoundRecord>& DamageRecords() const { return damage; }
        const std::vector<eWoundRecord>& WoundRecords() const { return wounds; }

        eGameEntity* owner = nullptr;

    private:
        eWoundRecord* FindDamageRecord(const eWoundHit& hit, bool exact);
        void RaiseLevel(eWoundRecord& record, float level);
        void AddWoundDecal(const eWoundRecord& damageRecord, const eWoundHit& hit, float calibre);
        void CastDamage(eWoundRecord& record);
        void CastWound(eWoundRecord& record, bool restore);
        void ClearDecals(eWoundRecord& record);

        std::vector<eWoundRecord> damage;
        std::vector<eWoundRecord> wounds;   // oldest first
    };

    // A record's frame from a hit: forward along the direction, origin at the point, taken into
    // the volume's space; the roll from the calling thread's own generator.
    void WoundFrame(const eWoundHit& hit, Matrix4x3& matrix, float& roll);
}
