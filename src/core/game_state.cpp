// The single instance of the client's state: zero-filled before main starts.
#include "core/game_state.h"

GameState gs;
