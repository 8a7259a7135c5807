// The program's life: start-up, one frame, shutdown. main only strings these together.
#pragma once

// The status the program ends with when it could not open its window (no display, or the
// display refused the connection); the one case in which it writes a line to standard error.
constexpr int EXIT_NO_WINDOW = 3;

// False when the window could not be opened: nothing else was started, and the program ends.
bool startup();
bool running();  // true while neither the window nor the client asked to end
void shutdown();
