// The local user's flight: mouse look, pings, grid movement, view smoothing, position report.
#pragma once

// With the cursor captured: mouse look and the ping click. Either way ping_cooldown counts down.
void flight_mouse(float dt);
void flight_move(float dt);        // movement keys and grid stepping
void flight_smooth(float dt);      // the drawn position glides toward the grid position;
                                   // also run while a chat line is typed
bool flight_report_position();     // one "POS" line; false when the send failed
