// The local user's flight: mouse look, pings, grid movement, view smoothing, position report.
#pragma once

void flight_mouse(float dt);       // mouse look and the ping click; counts ping_cooldown down
void flight_move(float dt);        // movement keys and grid stepping
void flight_smooth(float dt);      // the drawn position glides toward the grid position
bool flight_report_position();     // one "POS" line; false when the send failed
