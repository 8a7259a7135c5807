// The per-frame logic: connection poll, input routing, movement and effects, server lines.
#pragma once

void update(float dt);
