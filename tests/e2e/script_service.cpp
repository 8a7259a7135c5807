// A scripted service for the end-to-end tests: the loopback TLS WebSocket service on a fixed
// port with a certificate from files. Every message the client sends is appended to a log
// file as it arrives; every line appended to a command file is sent to the client.
//
//     script_service PORT CERT.pem KEY.pem SENT.log COMMANDS.txt
//
// A command line is sent with its line feed, as one text message, once the client's
// WebSocket is open. It prints "listening" when it listens and "open" when a WebSocket opens,
// and runs until killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/test_service.h"

namespace {

constexpr auto POLL = std::chrono::milliseconds(20);

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PORT CERT KEY SENT_LOG COMMANDS\n", argv[0]);
        return 2;
    }
    test_support::TestServiceOptions options;
    options.port = static_cast<uint16_t>(std::atoi(argv[1]));
    options.certificate_file = argv[2];
    options.private_key_file = argv[3];
    const std::string sent_log = argv[4];
    const std::string commands = argv[5];

    test_support::TestService service(options);
    if (!service.start()) {
        std::fprintf(stderr, "script_service: cannot listen on port %s\n", argv[1]);
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);

    size_t logged = 0;
    std::streamoff read_to = 0;
    int opened = 0;
    for (;;) {
        if (service.websockets() > opened) {
            opened = service.websockets();
            std::printf("open\n");
            std::fflush(stdout);
        }
        std::vector<std::string> messages = service.messages();
        if (messages.size() > logged) {
            std::ofstream log(sent_log, std::ios::app | std::ios::binary);
            for (; logged < messages.size(); logged++) log << messages[logged];
        }
        std::ifstream in(commands, std::ios::binary);
        if (opened > 0 && in) {
            in.seekg(read_to);
            std::string line;
            // Only whole lines: a line still being written waits for its line feed.
            while (in.peek() != EOF) {
                std::streamoff start = in.tellg();
                if (!std::getline(in, line) || in.eof()) {
                    read_to = start;
                    break;
                }
                if (!service.send_text(line + "\n")) {  // try again next round
                    read_to = start;
                    break;
                }
                read_to = in.tellg();
            }
        }
        std::this_thread::sleep_for(POLL);
    }
}
