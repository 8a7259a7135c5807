// The shell opens the address with the user's default browser. The address is the file to
// open, never part of a command line, so nothing in it can reach a command interpreter.
#include "ui/browser.h"

#include "core/windows_headers.h"
#include <shellapi.h>

void open_in_browser(const char* address) {
    wchar_t wide[512];
    if (address == nullptr ||
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, address, -1, wide, 512) <= 0) {
        return;
    }
    ShellExecuteW(nullptr, L"open", wide, nullptr, nullptr, SW_SHOWNORMAL);
}
