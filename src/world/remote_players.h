// The other users: smoothing toward reported positions, time-outs and supporter trails.
#pragma once

// After a frame's lines were handled: age, drop silent users, smooth, tick trails.
void remote_players_full_step(float dt);
// A frame without lines: smoothing only.
void remote_players_smooth_step(float dt);
