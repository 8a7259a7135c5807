// The program's life: start-up, one frame, shutdown. main only strings these together.
#pragma once

void startup();
bool running();  // true while neither the window nor the client asked to end
void shutdown();
