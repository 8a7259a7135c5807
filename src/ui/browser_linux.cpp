// The desktop's opener, started without a shell so that nothing in the address can reach
// one, in a session of its own, and reaped by a small thread so that no zombie is left.
#include "ui/browser.h"

#include <fcntl.h>      // O_WRONLY
#include <spawn.h>      // posix_spawnp
#include <sys/types.h>  // pid_t
#include <sys/wait.h>   // waitpid

#include <thread>

extern char** environ;

namespace {

// The opener's own messages would be the program's output: they go nowhere.
void quiet_outputs(posix_spawn_file_actions_t* actions) {
    posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
}

}  // namespace

void open_in_browser(const char* address) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return;
    }
    quiet_outputs(&actions);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    char opener[] = "xdg-open";
    char* argv[] = {opener, const_cast<char*>(address), nullptr};
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, opener, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return;  // no opener: nothing is reported

    // The opener may live as long as the browser it started; the frame never waits for it.
    try {
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    } catch (...) {
        waitpid(pid, nullptr, WNOHANG);  // no thread to spare: reap it now if it is done
    }
}
