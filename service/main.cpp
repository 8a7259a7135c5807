// quillmere-service: the local world service. Reads its options, then serves until SIGINT
// or SIGTERM.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "server.h"

namespace {

const char* const USAGE =
    "Usage: quillmere-service [options]\n"
    "The Quillmere world service: a TLS WebSocket on /ws and the account page on /account,\n"
    "both on one port.\n"
    "\n"
    "  --address HOST      where to listen (default localhost)\n"
    "  --port N            port (default 8443; 0 picks a free one and logs it)\n"
    "  --database FILE     the SQLite account database (default quillmere.db)\n"
    "  --certificate FILE  PEM certificate chain to present\n"
    "                      (default ~/.local/share/quillmere-dev/localhost.pem)\n"
    "  --key FILE          its PEM private key (default ~/.local/share/quillmere-dev/localhost.key)\n"
    "  --visitors N        built-in wandering visitors, 0 to 4 (default 0)\n"
    "  --hash-cost COST    interactive (default) or minimum (tests and load runs only)\n"
    "  --help              this text\n"
    "\n"
    "It logs one line per connection and per refused input to standard error.\n"
    "Accounts are made on the account page; quillmere-account marks supporters.\n";

// Reads the whole file as bytes. Returns false only when the file cannot be opened.
bool read_file(const std::string& path, std::string* out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    return true;
}

}  // namespace

// Sets the defaults first, then reads the options; every option except --help takes the next
// argument as its value. The certificate and key are read before anything is opened. The service
// then runs on this thread until a signal stops it.
int main(int argc, char** argv)
{
    const char* home = getenv("HOME");
    // Without HOME, the default paths fall under ./.local/share/quillmere-dev, relative to the
    // working directory.
    std::string dev = std::string(home ? home : ".") + "/.local/share/quillmere-dev";
    ServiceOptions options;
    options.database = "quillmere.db";
    std::string certificate = dev + "/localhost.pem";
    std::string key = dev + "/localhost.key";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(USAGE, stdout);
            return 0;
        }
        // A trailing option with no value is refused before its name is even checked.
        if (i + 1 >= argc) {
            fprintf(stderr, "quillmere-service: %s needs a value (see --help)\n", arg.c_str());
            return 2;
        }
        std::string value = argv[++i];
        if (arg == "--address") options.address = value;
        else if (arg == "--port") {
            char* end = nullptr;
            // The end check refuses trailing text such as "80x", and the range check refuses
            // values past 65535. An empty value leaves end at the start, reads as 0 and so asks
            // for a free port.
            long p = strtol(value.c_str(), &end, 10);
            if (*end || p < 0 || p > 65535) {
                fprintf(stderr, "quillmere-service: bad port %s\n", value.c_str());
                return 2;
            }
            options.port = static_cast<uint16_t>(p);
        } else if (arg == "--database") options.database = value;
        else if (arg == "--certificate") certificate = value;
        else if (arg == "--key") key = value;
        else if (arg == "--visitors") options.visitors = atoi(value.c_str());
        else if (arg == "--hash-cost") {
            // "interactive" leaves options.hash_cost as it was.
            if (value == "minimum") options.hash_cost = HashCost::minimum;
            else if (value != "interactive") {
                fprintf(stderr, "quillmere-service: --hash-cost is interactive or minimum\n");
                return 2;
            }
        } else {
            fprintf(stderr, "quillmere-service: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    if (!read_file(certificate, &options.certificate_pem) || !read_file(key, &options.key_pem)) {
        fprintf(stderr, "quillmere-service: cannot read %s or %s (tools/make-local-certs.sh makes them)\n",
                certificate.c_str(), key.c_str());
        return 1;
    }
    // The concurrency hint of 1 tells Asio that only one thread runs this context, which is the
    // io.run call below.
    boost::asio::io_context io(1);
    std::string error;
    Service* service = service_create(io, options, &error);
    if (!service) {
        fprintf(stderr, "quillmere-service: %s\n", error.c_str());
        return 1;
    }
    // The handler only asks the service to stop. io.run returns once no work is left, and only
    // then is the service destroyed.
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // ec is set when the wait is cancelled, and then nothing is stopped.
    signals.async_wait([service](const boost::system::error_code& ec, int) {
        if (!ec) service_stop(service);
    });
    io.run();
    service_destroy(service);
    return 0;
}
