#pragma once
// The ordered volume list of one game entity. Volumes are owned here; taken out of the list they
// are parked as retired until the end of the owner's step (or the list's end), so that a pointer
// a query took during the step stays good until the step is over. A copy of the list shares the
// volumes: owners walk such a snapshot while they replace volumes in their own list.
//
// The owner's definition reader fills the list, Attach binds it to the owner and gives volumes
// without a material the entity's default one, and the owner's step runs UpdateContacts before its
// own work and PurgeRetired after its extenders. All of it runs on the simulation thread.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

class eGameEntity;
class eGameEntityMaterial;
class eDebugLineSink;
namespace Scene
{
    class eSceneVolume;
}
class eTag;

namespace Entity
{
    class eVolume;

    class eGameEntityVolumes
    {
    public:
        // Walks the volumes as references; empty entries (left by Retire) are never visited by
        // the owners, which Compact before they walk.
        class iterator
        {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = eVolume;
            using difference_type = std::ptrdiff_t;
            using pointer = eVolume*;
            using reference = eVolume&;
            explicit iterator(eVolume* const* at) : at(at) {}
            eVolume& operator*() const { return **at; }
            eVolume* operator->() const { return *at; }
            iterator& operator++()
            {
                ++at;
                return *this;
            }
            bool operator==(const iterator& other) const { return at == other.at; }

        private:
            eVolume* const* at;
        };

        eGameEntityVolumes() = default;
        // Shares the volumes; the retired list starts empty.
        eGameEntityVolumes(const eGameEntityVolumes& other);
        eGameEntityVolumes& operator=(const eGameEntityVolumes&) = delete;
        ~eGameEntityVolumes();

        iterator begin() const { return iterator(items.data()); }
        iterator end() const { return iterator(items.data() + items.size()); }
        size_t size() const { return items.size(); }
        bool empty() const { return items.empty(); }
        eVolume& operator[](size_t index) const { return *items[index]; }
        // The list as the scene's traces take it.
        const std::vector<Scene::eSceneVolume*>& SceneVolumes() const { return sceneItems; }

        // Takes the volume over and appends it.
        eVolume& Add(eVolume* volume);
        // The first volume whose name (its definition's first tag) is the name.
        eVolume* FindVolume(const eTag& volumeName) const;
        // Retires every volume, then appends a copy of each of the prototype's and takes its
        // default material.
        void CopyFrom(const eGameEntityVolumes& prototype);
        // Gives volumes of another owner this one and binds them; then the materials.
        void Attach(eGameEntity& owner);
        void DropUnbound();
        void DropShapeless();
        // Warns "Invalid volume ..." for every shapeless volume, then drops them.
        void Validate(eGameEntity& owner);
        void CheckThickness() const;
        void UpdateContacts();
        void PurgeRetired();
        void Prepare();
        void Replace(eVolume* old, eVolume* made);
        void Retire(eVolume* volume);
        void Compact();
        void Release();
        // Sets the pending flag; an owner that is not active is woken to look at it.
        void MarkStatesPending();
        bool StatesPending() const { return statesPending; }
        void DrawVolumes(eDebugLineSink* lines);

        const eGameEntityMaterial* defaultMaterial = nullptr;

    private:
        void SyncScene();
        void AssignMaterials(eGameEntity& owner);

        bool statesPending = false;
        eGameEntity* owner = nullptr;
        std::vector<eVolume*> items;
        std::vector<Scene::eSceneVolume*> sceneItems;
        std::vector<eVolume*> retired;
        bool shared = false;   // a snapshot: the volumes are someone else's
    };

    // The debug colour of a volume under a "v_volumeMode" value (ARGB).
    uint32_t VolumeDebugColour(const eVolume& volume, int32_t mode);
    // Whether a name is exempt from the missing-material warning: its first "_xx", or else its
    // first "_x", ends it.
    bool MaterialWarningExempt(const std::string& entityName);
}
