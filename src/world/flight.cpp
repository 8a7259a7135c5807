// The local user's flight. Movement, mouse look, pings and the position report arrive with
// the flight work; until then the user floats where the service placed it.
#include "world/flight.h"

void flight_mouse(float) {}
void flight_move(float) {}
void flight_smooth(float) {}
bool flight_report_position() { return true; }
