#pragma once
// Kept apart from the probe: Xlib's macros clash with the app's names.

// Unmaps the program's window from a connection of its own, as a window manager minimising it
// does (there is none on the benchmark's display): SDL reports it hidden and minimised.
void minimise();
