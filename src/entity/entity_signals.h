#pragma once
// The entity model's answers to scene signals: the areas of the contact storage under the signal's
// sphere give the entities that may hear it, and a game entity that listens hands the notice to its
// extenders.

namespace Entity
{
    void InstallSignalHooks();
}
