#pragma once
// The entity model's side of the scene files: "Entity" blocks become real entities, copies of
// their definition's prototype that read the rest of the block over it (the id in front, then the
// entity blocks). The scene registers them and finishes them at its initialisation.

#include <cstddef>
#include <cstdint>

class eEntity;
class eSDLReader;
class eSDLWriter;

// The scene-file keyword of "Entity" blocks.
constexpr int32_t kSceneEntityKeyword = 336;

// Reads the rest of a scene block after its keyword. Blocks of other keywords ("Human", "Land")
// are declined: null, and nothing is read. An unknown definition is reported ("can't spawn entity
// %1%"), its block skipped and null returned. The entity is held by the loaded list until the
// scene is destroyed; the scene takes its own reference when it registers it.
eEntity* ReadSceneEntityBlock(int32_t keyword, eSDLReader& reader);
// Writes the whole scene block of an entity: {Entity "definition" id, then what differs from the
// prototype, with the placement}. False for an entity without a definition.
bool WriteSceneEntityBlock(eEntity& entity, eSDLWriter& writer);
size_t LoadedSceneEntityCount();
void ReleaseLoadedSceneEntities();

namespace Entity
{
    // Installs the scene's calls that the entity model answers: the scene files' entity block
    // reader and writer, the view pyramid built over the
    // terrain's rectangle at scene initialisation (7 levels) and cleared at teardown, the skeleton
    // creation counter reset with each scene, the animation phase of the step (the animation list
    // and the queued mesh updates let go at teardown), the ground height, normal and water level
    // read from the scene terrain, and the statistics' network role and destroy command sender.
    void InstallSceneServices();
    // Installs the engine steps that index the definitions ("data:entities"), release the
    // prototypes ("unload:entities", "unload:cached entities") and load and release the
    // level-of-detail sets ("lod:load", "lod:release"). They read the resource tree, so the tree
    // must be mounted by then.
    void InstallEngineSteps();
}
