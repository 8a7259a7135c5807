// The real opener, with a stand-in xdg-open found first on PATH that writes down its
// arguments: it gets the address as its one argument, untouched by any shell, and it is
// reaped once it ends.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ui/browser.h"

namespace {

namespace fs = std::filesystem;

// Children of this process not yet reaped, zombies included.
std::string unreaped_children() {
    std::string all;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        std::string pids;
        std::getline(in, pids);
        all += pids;
    }
    return all;
}

TEST(Browser, AddressIsTheOpenersOneArgumentAndTheOpenerIsReaped) {
    std::string dir_template = (fs::temp_directory_path() / "quillmere-opener-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    const fs::path dir = dir_template;
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\n"
               << "echo noise; echo noise >&2\n"
               << "printf '%s\\n' \"$#\" \"$1\" > '" << (dir / "args.tmp").string() << "'\n"
               << "mv '" << (dir / "args.tmp").string() << "' '" << (dir / "args").string() << "'\n";
    }
    chmod((dir / "xdg-open").c_str(), 0755);
    const char* old_path = std::getenv("PATH");
    std::string path = dir.string() + ":" + (old_path != nullptr ? old_path : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);

    const std::string address = "https://host:8443/account?a=1&b=$(touch " + (dir / "pwned").string() +
                                ");x y 'q' \"d\"";
    open_in_browser(address.c_str());

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dir / "args") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(dir / "args");
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "1\n" + address + "\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    while (!unreaped_children().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(unreaped_children(), "");

    if (old_path != nullptr) setenv("PATH", old_path, 1);
    fs::remove_all(dir);
}

// Without any opener nothing happens and nothing is reported.
TEST(Browser, MissingOpenerIsQuiet) {
    const char* old_path = std::getenv("PATH");
    std::string saved = old_path != nullptr ? old_path : "";
    setenv("PATH", "/nonexistent", 1);
    open_in_browser("https://host/account");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(unreaped_children(), "");
}

}  // namespace
