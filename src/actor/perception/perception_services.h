#pragma once
// What perception installs at program start: the visibility heightmap's scene slots and the game
// settings steps of the visions and the detection times, the unmasking rules' scene slots.

namespace Perception
{
    void InstallPerceptionServices();
}
