// Raising another process's window through the X window manager.
#pragma once

// Asks the window manager to raise `window` and give it the focus, as a task
// bar does, if the window is on this display and belongs to process `pid`.
// Answers whether the request went out.
bool RaiseWindowOf(unsigned long window, long pid);
