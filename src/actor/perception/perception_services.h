#pragma once
// What perception installs at program start: the visibility heightmap's scene slots and the game
// settings steps of the detection times.

namespace Perception
{
    void InstallPerceptionServices();
}
