// The main-thread side of the connection's life: polling the transport's state once per
// frame, the back-off after failures, and starting attempts.
#pragma once

// Top of every frame: refreshes gs.connected from the transport and applies the connected
// edge, the disconnected edge and the failure back-off.
void connection_poll();

// Every frame that is not connected after the poll: counts the retry timer down and, once it
// has run out, makes an attempt. Returns true when the attempt found the transport open
// (gs.connected is then set).
bool connection_countdown(float dt);

// The first attempt at start-up.
void connection_first_attempt();
