// The other users between server lines. Smoothing, time-outs and trails arrive with the
// remote players' own work; until then the users stay where the lines put them.
#include "world/remote_players.h"

void remote_players_full_step(float) {}
void remote_players_smooth_step(float) {}
