#pragma once
// The path planner's answers to the scene's service slots: loading the profiles and obstacle kinds
// at scene creation.

namespace Pather
{
    void InstallPatherServices();
}
