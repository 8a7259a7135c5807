// The shared chat: its log and the line the user types.
#pragma once

#include <cstdint>

// Appends a line to gs.chat_log (dropping the oldest when full) and scrolls to the newest.
void add_chat_message(int32_t sender_id, const char* name, const char* text, uint8_t flags);

// Keys of the open chat line, for one world frame.
void chat_input_keys();

// The chat box: the full box in the world, or its reduced form under the open menu.
void draw_chat_box(bool reduced);
