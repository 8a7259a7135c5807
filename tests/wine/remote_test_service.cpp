// TestService for the Windows build's tests: every call goes over one control connection to
// service_host, which runs the real loopback services on the other side of Wine. The
// control port comes from the environment (QUILLMERE_SERVICE_HOST_PORT); the transport's
// trust in the services' authority comes from the user's certificate store, where the test's
// runner put it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>

#include "support/test_service.h"
#include "wine/hex.h"

namespace test_support {

namespace {

// Holds the process's one control connection to service_host. Every TestService and
// trust_anchor_pem sends through call, and replies are matched to commands only by their order on
// the connection.
class Control {
public:
    static Control& instance() {
        // Built on the first call, and the connection is attempted only then. If it fails, socket_
        // stays INVALID_SOCKET and every later call returns "" without retrying.
        static Control control;
        return control;
    }

    // One command, one answer line; "" when the connection is gone.
    std::string call(const std::string& command) {
        // The lock covers both the send and the read of the reply, so two threads cannot
        // interleave their commands and take each other's answer lines.
        std::lock_guard<std::mutex> hold(lock_);
        if (socket_ == INVALID_SOCKET) return "";
        std::string line = command + "\n";
        // send may accept only part of the buffer, so the loop resumes at offset sent until the
        // whole line, newline included, is written.
        for (size_t sent = 0; sent < line.size();) {
            int n = send(socket_, line.data() + sent, static_cast<int>(line.size() - sent), 0);
            if (n <= 0) return "";
            sent += static_cast<size_t>(n);
        }
        for (;;) {
            // A recv may read past the first newline; those bytes stay in pending_ and are
            // returned by a later call before recv is used again.
            size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string answer = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return answer;
            }
            char buffer[4096];
            int n = recv(socket_, buffer, sizeof buffer, 0);
            // A return of 0 means the peer closed the connection, and a negative value is an
            // error; either way the caller gets "", which number reads as 0 and flag as false.
            if (n <= 0) return "";
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    Control() {
        WSADATA data;
        // If Winsock cannot start or the variable is unset, no socket is made, so every command
        // then answers "".
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
        const char* port = std::getenv("QUILLMERE_SERVICE_HOST_PORT");
        if (port == nullptr) return;
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The variable is read with atoi and truncated to u_short; "50123", for example, becomes
        // htons(50123).
        address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
        if (socket_ != INVALID_SOCKET &&
            connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }

    std::mutex lock_;
    SOCKET socket_ = INVALID_SOCKET;
    std::string pending_;
};

// A missing or non-numeric answer reads as 0, so a lost connection looks like id 0, port 0 or a
// count of 0.
int number(const std::string& answer) { return std::atoi(answer.c_str()); }
// Only the exact answer "1" is true; "0", "" and error lines are all false.
bool flag(const std::string& answer) { return answer == "1"; }

}  // namespace

struct TestService::Impl {
    int id = 0;
    uint16_t port = 0;

    // The id always follows the verb. With id 3, call("wait_for_requests", "2 500") sends
    // "wait_for_requests 3 2 500".
    std::string call(const std::string& verb, const std::string& words = "") const {
        std::string command = verb + " " + std::to_string(id);
        if (!words.empty()) command += " " + words;
        return Control::instance().call(command);
    }
};

namespace {

// Hex keeps spaces and newlines out of the line, and an empty text is sent as "-" so the word is
// still present.
std::string word(std::string_view text) {
    return text.empty() ? std::string("-") : hex_encode(std::string(text));
}

// pair(2, 500) gives "2 500", the count followed by the timeout.
std::string pair(int a, int b) {
    std::string words = std::to_string(a);
    words += ' ';
    words += std::to_string(b);
    return words;
}

}  // namespace

TestService::TestService(TestServiceOptions options) : impl_(std::make_unique<Impl>()) {
    std::ostringstream command;
    command << "new " << static_cast<int>(options.certificate) << " "
            << static_cast<int>(options.upgrade) << " " << options.receive_buffer_bytes;
    // An id of 0 means "new" got no numeric answer; the destructor and start check id before
    // sending anything.
    impl_->id = number(Control::instance().call(command.str()));
}

TestService::~TestService() {
    if (impl_->id > 0) impl_->call("delete");
}

bool TestService::start() {
    // The port is asked for only after a successful start, and a reported port of 0 also counts as
    // failure.
    if (impl_->id <= 0 || !flag(impl_->call("start"))) return false;
    impl_->port = static_cast<uint16_t>(number(impl_->call("port")));
    return impl_->port != 0;
}

uint16_t TestService::port() const { return impl_->port; }

const std::string& TestService::trust_anchor_pem() {
    // Fetched once per process; whatever the first call gets, including an answer from a dead
    // connection, is kept for later calls.
    static const std::string pem = hex_decode(Control::instance().call("ca"));
    return pem;
}

int TestService::connections() const { return number(impl_->call("connections")); }
int TestService::tls_failures() const { return number(impl_->call("tls_failures")); }
int TestService::requests() const { return number(impl_->call("requests")); }
int TestService::websockets() const { return number(impl_->call("websockets")); }

bool TestService::wait_for_connections(int count, int timeout_ms) const {
    return flag(impl_->call("wait_for_connections", pair(count, timeout_ms)));
}
bool TestService::wait_for_tls_failures(int count, int timeout_ms) const {
    return flag(impl_->call("wait_for_tls_failures", pair(count, timeout_ms)));
}
bool TestService::wait_for_requests(int count, int timeout_ms) const {
    return flag(impl_->call("wait_for_requests", pair(count, timeout_ms)));
}
bool TestService::wait_for_open(int count, int timeout_ms) const {
    return flag(impl_->call("wait_for_open", pair(count, timeout_ms)));
}

SeenRequest TestService::last_request() const {
    std::istringstream in(impl_->call("last_request"));
    std::string method, target, host, agent;
    in >> method >> target >> host >> agent;
    return SeenRequest{hex_decode(method), hex_decode(target), hex_decode(host), hex_decode(agent)};
}

bool TestService::send_text(std::string_view text, bool wait) {
    // The wait flag comes first, so send_text("hi", true) sends "1 " followed by the hex of "hi".
    return flag(impl_->call("send_text", std::string(wait ? "1 " : "0 ") + word(text)));
}

bool TestService::send_fragments(const std::vector<std::string>& pieces, bool ping_between) {
    std::string words = ping_between ? "1" : "0";
    for (const std::string& piece : pieces) {
        words += ' ';
        words += word(piece);
    }
    return flag(impl_->call("send_fragments", words));
}

bool TestService::send_binary(std::string_view data) {
    return flag(impl_->call("send_binary", word(data)));
}

bool TestService::ping(int timeout_ms) {
    return flag(impl_->call("ping", std::to_string(timeout_ms)));
}

bool TestService::send_close(uint16_t code) {
    return flag(impl_->call("send_close", std::to_string(code)));
}

void TestService::drop() { impl_->call("drop"); }
void TestService::stop_reading() { impl_->call("stop_reading"); }

std::vector<std::string> TestService::messages() const {
    std::istringstream in(impl_->call("messages"));
    size_t count = 0;
    in >> count;
    std::vector<std::string> out;
    std::string text;
    while (out.size() < count && in >> text) out.push_back(hex_decode(text));
    return out;
}

std::string TestService::received_text() const { return hex_decode(impl_->call("received_text")); }

bool TestService::wait_for_messages(size_t count, int timeout_ms) const {
    // The count is narrowed to int for the wire, and the host reads it back as int.
    return flag(impl_->call("wait_for_messages", pair(static_cast<int>(count), timeout_ms)));
}

bool TestService::wait_for_end(int timeout_ms) const {
    return flag(impl_->call("wait_for_end", std::to_string(timeout_ms)));
}

int TestService::close_code() const { return number(impl_->call("close_code")); }

}  // namespace test_support
