#pragma once
// The cursor table and the per-frame choice of the cursor shape. Four entries: 0 default, 1 busy,
// 2 hold (loaded from "/interface/cursor/") and 3, empty until LoadCursorShape fills it. Each drawn
// GUI pass picks the shape (a forced one, the running drag operation's, the one the dialog under the
// cursor sets, or the default) and raises the cursor-changed flag, so that the hardware picture
// follows animated cursors; with the system cursor hidden the sprite is drawn on the canvas.
// "main_loop" and the GUI draw pass.

#include <cstdint>
#include <string>

class eGuiCanvas;
class eSprite;

// At the GUI desktop's start, before its root dialog exists, and at its end.
void InitCursor();
void DoneCursor();
void UpdateCursorShape(eGuiCanvas& canvas);
// Restarts the animation of every loaded cursor.
void ResetCursorAnimations();
// Loads a picture into an entry (0 to 3), releasing the one it replaces; any other id is fatal.
void LoadCursorShape(int32_t id, const std::string& resourceName);
// The sprite of an entry (no reference added), or null.
eSprite* CursorEntry(int32_t id);
