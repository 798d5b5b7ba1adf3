#pragma once
// For code above the actors (the desktop's interface toggle): every actor of the current scene
// recomputes its selection mark.

namespace Actor
{
    void UpdateAllSelectionMarks();
}
