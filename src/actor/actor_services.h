#pragma once
// What the actors subsystem gives the program at start-up: the receivers of the damage results
// (entity commands 43 and 44) and the loading of the component categories with the scene's damage
// data, before a scene's entities are read.

namespace Actor
{
    void InstallActorServices();
}
