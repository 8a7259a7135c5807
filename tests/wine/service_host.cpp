// Hosts loopback test services for a test program that cannot run them itself: the Windows
// build's transport tests, which run under Wine and drive real services on this side through
// one line-based control connection each.
//
//   service_host <control-port-file> <ca-pem-file>
//
// Listens for control connections on 127.0.0.1 (an ephemeral port, written to the first file
// once listening) and writes the test authority's certificate to the second. Each control
// line is a command and its words; text travels in hexadecimal. Every command gets exactly
// one line back. The commands mirror TestService's methods (see remote_test_service.cpp).
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>  // std::exchange, which this Asio uses without including
#include <vector>

#include <boost/asio.hpp>

#include "support/test_service.h"
#include "wine/hex.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using test_support::TestService;
using test_support::TestServiceOptions;

namespace {

// One control connection and the services it made; they end with it.
class Session {
public:
    std::string run(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "ca") return hex_encode(TestService::trust_anchor_pem());
        if (verb == "new") {
            int certificate = 0, upgrade = 0, receive_buffer = 0;
            in >> certificate >> upgrade >> receive_buffer;
            TestServiceOptions options;
            options.certificate = static_cast<test_support::ServiceCertificate>(certificate);
            options.upgrade = static_cast<test_support::UpgradeAnswer>(upgrade);
            options.receive_buffer_bytes = receive_buffer;
            int id = next_id_++;
            services_[id] = std::make_unique<TestService>(options);
            return std::to_string(id);
        }
        int id = -1;
        in >> id;
        auto found = services_.find(id);
        if (found == services_.end()) return "error no such service";
        TestService& s = *found->second;
        int a = 0, b = 0;
        std::string text;
        if (verb == "delete") {
            services_.erase(found);
            return "ok";
        }
        if (verb == "start") return flag(s.start());
        if (verb == "port") return std::to_string(s.port());
        if (verb == "connections") return std::to_string(s.connections());
        if (verb == "tls_failures") return std::to_string(s.tls_failures());
        if (verb == "requests") return std::to_string(s.requests());
        if (verb == "websockets") return std::to_string(s.websockets());
        if (verb == "close_code") return std::to_string(s.close_code());
        if (verb == "wait_for_connections" && in >> a >> b) return flag(s.wait_for_connections(a, b));
        if (verb == "wait_for_tls_failures" && in >> a >> b) return flag(s.wait_for_tls_failures(a, b));
        if (verb == "wait_for_requests" && in >> a >> b) return flag(s.wait_for_requests(a, b));
        if (verb == "wait_for_open" && in >> a >> b) return flag(s.wait_for_open(a, b));
        if (verb == "wait_for_messages" && in >> a >> b)
            return flag(s.wait_for_messages(static_cast<size_t>(a), b));
        if (verb == "wait_for_end" && in >> a) return flag(s.wait_for_end(a));
        if (verb == "ping" && in >> a) return flag(s.ping(a));
        if (verb == "send_close" && in >> a) return flag(s.send_close(static_cast<uint16_t>(a)));
        if (verb == "send_text" && in >> a >> text) return flag(s.send_text(hex_decode(text), a != 0));
        if (verb == "send_binary" && in >> text) return flag(s.send_binary(hex_decode(text)));
        if (verb == "send_fragments" && in >> a) {
            std::vector<std::string> pieces;
            while (in >> text) pieces.push_back(hex_decode(text));
            return flag(s.send_fragments(pieces, a != 0));
        }
        if (verb == "drop") {
            s.drop();
            return "ok";
        }
        if (verb == "stop_reading") {
            s.stop_reading();
            return "ok";
        }
        if (verb == "last_request") {
            test_support::SeenRequest r = s.last_request();
            return word(r.method) + " " + word(r.target) + " " + word(r.host) + " " +
                   word(r.user_agent);
        }
        if (verb == "received_text") return word(s.received_text());
        if (verb == "messages") {
            std::string answer = std::to_string(s.messages().size());
            for (const std::string& m : s.messages()) answer += " " + word(m);
            return answer;
        }
        return "error unknown command";
    }

private:
    static std::string flag(bool value) { return value ? "1" : "0"; }
    // An empty text is "-", so that every word is present.
    static std::string word(const std::string& text) {
        return text.empty() ? "-" : hex_encode(text);
    }

    std::map<int, std::unique_ptr<TestService>> services_;
    int next_id_ = 1;
};

void serve(tcp::socket socket) {
    Session session;
    asio::streambuf input;
    boost::system::error_code ec;
    for (;;) {
        asio::read_until(socket, input, '\n', ec);
        if (ec) return;
        std::istream in(&input);
        std::string line;
        std::getline(in, line);
        std::string answer = session.run(line) + "\n";
        asio::write(socket, asio::buffer(answer), ec);
        if (ec) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: service_host <control-port-file> <ca-pem-file>\n");
        return 2;
    }
    std::ofstream(argv[2]) << TestService::trust_anchor_pem();
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    std::ofstream(argv[1]) << acceptor.local_endpoint().port() << "\n";
    for (;;) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        acceptor.accept(socket, ec);
        if (ec) continue;
        std::thread(serve, std::move(socket)).detach();
    }
}
