// The chat log and the chat line the user types.
#include "ui/chat.h"

#include <cstdio>   // snprintf
#include <cstring>  // memmove
#include <ctime>    // time, localtime_r

#include "core/game_state.h"

void add_chat_message(int32_t sender_id, const char* name, const char* text, uint8_t flags) {
    int slot = gs.chat_count;
    if (gs.chat_count == MAX_CHAT_LINES) {
        std::memmove(&gs.chat_log[0], &gs.chat_log[1], sizeof(ChatMessage) * (MAX_CHAT_LINES - 1));
        slot = MAX_CHAT_LINES - 1;
    } else {
        gs.chat_count += 1;
    }
    ChatMessage& m = gs.chat_log[slot];
    m.sender_id = sender_id;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    std::snprintf(m.text, sizeof m.text, "%s", text);
    m.age = 0.0f;
    m.flags = flags;
    gs.chat_scroll = 0;

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::snprintf(m.time, sizeof m.time, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
}

// Placeholder until the chat line is built: typing is cancelled by ENTER or ESC.
void chat_input_keys() {
    if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_ESCAPE)) {
        gs.chat_input_active = false;
        DisableCursor();
    }
}

// The box arrives with the interface work.
void draw_chat_box(bool) {}
