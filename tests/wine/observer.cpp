// A second client for end-to-end tests: logs in to the world service, prints every line the
// service sends it, one per output line, and sends the given chat lines a second after the
// login. Ends after the given number of seconds.
//
//   observer <port> <ca.pem> <user> <password> <seconds> [chat text...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>  // std::exchange, which this Asio uses without including

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: observer <port> <ca.pem> <user> <password> <seconds> [chat...]\n");
        return 2;
    }
    const std::string port = argv[1];
    const int seconds = std::atoi(argv[5]);
    // The deadline ends the process wherever the reads are.
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fflush(stdout);
        std::_Exit(0);
    }).detach();

    try {
        asio::io_context io;
        asio::ssl::context tls(asio::ssl::context::tls_client);
        tls.load_verify_file(argv[2]);
        tls.set_verify_mode(asio::ssl::verify_peer);
        websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(io, tls);
        SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "localhost");
        ws.next_layer().set_verify_callback(asio::ssl::host_name_verification("localhost"));
        tcp::resolver resolver(io);
        beast::get_lowest_layer(ws).connect(resolver.resolve("localhost", port));
        ws.next_layer().handshake(asio::ssl::stream_base::client);
        ws.handshake("localhost", "/ws");
        ws.text(true);
        ws.write(asio::buffer(std::string("AUTH LOGIN ") + argv[3] + " " + argv[4] + "\n"));

        auto said = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        bool chatted = argc == 6;
        beast::flat_buffer buffer;
        for (;;) {
            ws.read(buffer);
            std::string text = beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            std::fputs(text.c_str(), stdout);
            if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
            std::fflush(stdout);
            if (!chatted && std::chrono::steady_clock::now() >= said) {
                for (int i = 6; i < argc; i++)
                    ws.write(asio::buffer(std::string("CHAT ") + argv[i] + "\n"));
                chatted = true;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "observer: %s\n", e.what());
        return 1;
    }
}
