// Load run of the world service (a program run by hand, not a test): 64, 128 and 256
// simulated clients on loopback, all in this one process on Beast, each logged in and sending
// "POS" 60 times a second. Reports per size the service's CPU use, the delay from a "POS" to
// its "MOVE" at every other client (median and 99th percentile), and whether every client's
// last position reached every other client.
//
//   build/tests/bench/service_load [seconds per size, default 60] [sizes...]
//
// With QUILLMERE_LOAD_BESIDE_CLIENT=1 the service listens on localhost:8443 with the local
// development certificate, and an account "pilot" (password "pilotpass1") is made as well, so
// that a real client built for localhost can log in among the simulated ones and show its
// frame rate under the load.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "accounts.h"
#include "support/test_pki.h"

// Passed to posix_spawn so that the service starts with this process's environment.
extern char** environ;

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// A MOVE is timed against sent[x % 8192]. At 60 POS a second the ring holds about 136 s of send
// times. A MOVE whose x is 8192 or more behind its sender's seq is not timed, because its slot
// already holds a later send.
constexpr int SEQ_RING = 8192;     // send times kept per client, by sequence number
// One bucket per millisecond of delay. Delays of 10 s or more all land in the last bucket.
constexpr int HISTOGRAM_MS = 10000;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Run;

// One simulated client. The out queue keeps at most one async_write in flight. partial holds
// received text after its last newline until the rest of that line arrives.
struct Client {
    Run* run = nullptr;
    int index = 0;
    int32_t id = 0;
    std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> ws;
    beast::flat_buffer in;
    std::string partial;
    bool logged_in = false;
    bool writing = false;
    std::deque<std::string> out;
    // The POS it sends carries this number as x, so a MOVE's x names the send it echoes.
    int32_t seq = 0;                               // last sequence number sent (its x)
    std::array<Clock::time_point, SEQ_RING> sent;  // when each sequence number went out
    // Grown in on_move and filled with -1, which matches no seq, so a sender never heard from
    // counts as missing.
    std::vector<int32_t> last_seen;                // by sender id: the last x seen
};

// The io_context is run only by the thread calling run_for, so every handler runs there and the
// counters here need no locking.
struct Run {
    net::io_context io{1};
    ssl::context tls{ssl::context::tls_client};
    std::vector<std::unique_ptr<Client>> clients;
    // Filled from each client's ID line. Slots for ids that no client of this run holds stay null.
    std::vector<Client*> by_id;                    // by id; ids are small numbers
    std::vector<uint64_t> histogram = std::vector<uint64_t>(HISTOGRAM_MS + 1, 0);
    uint64_t samples = 0;
    int logged_in = 0;
    bool measuring = false;
};

void write_next(Client& c);

// A websocket stream allows one outstanding async_write, so a line sent while one is in flight
// only joins the queue. The completion handler sends it next.
void send(Client& c, std::string text)
{
    c.out.push_back(std::move(text));
    if (!c.writing) write_next(c);
}

// The front line stays queued until its write completes, because the buffer points into its bytes.
// After a failed write, writing is false and the line stays queued, so the next send starts from
// it again.
void write_next(Client& c)
{
    if (c.out.empty()) return;
    c.writing = true;
    c.ws->async_write(net::buffer(c.out.front()), [&c](error_code ec, size_t) {
        c.writing = false;
        if (ec) return;
        c.out.pop_front();
        write_next(c);
    });
}

// MOVE lines are most of what arrives (a quarter of a million a second at 256 clients):
// they are read in place, without sscanf or a copy, so that this one thread keeps up.
bool read_move(const char* p, const char* end, int32_t* id, int32_t* x)
{
    // end points at the line's newline. For "MOVE 12 345 ..." this gives id 12 and x 345; the
    // remaining fields are not read.
    if (end - p < 5 || memcmp(p, "MOVE ", 5) != 0) return false;
    char* next = nullptr;
    *id = static_cast<int32_t>(strtol(p + 5, &next, 10));
    *x = static_cast<int32_t>(strtol(next, nullptr, 10));
    return true;
}

void on_move(Client& c, int32_t id, int32_t x)
{
    Run& r = *c.run;
    // Ids beyond by_id are ignored, for example users the service knows but this run did not
    // connect.
    if (id < 0 || static_cast<size_t>(id) >= r.by_id.size()) return;
    if (c.last_seen.size() < r.by_id.size()) c.last_seen.resize(r.by_id.size(), -1);
    c.last_seen[id] = x;
    Client* sender = r.by_id[id];
    // Only while measuring, for a known sender, for x from 1 up (seq starts at 1), and while the
    // slot still holds that send. Example: seq 9000 and x 800 differ by 8200, which is 8192 or
    // more, so the MOVE is skipped.
    if (!r.measuring || !sender || x <= 0 || sender->seq - x >= SEQ_RING) return;
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sender->sent[x % SEQ_RING]).count();
    r.histogram[std::min<long>(delay, HISTOGRAM_MS)] += 1;
    r.samples += 1;
}

// Handles the ID, AUTHERR and AUTHOK lines. Any other line is ignored.
void on_line(Client& c, const std::string& line)
{
    Run& r = *c.run;
    if (line.rfind("ID ", 0) == 0) {
        // The service's ID line registers this client under its id, then logs in with the account
        // that run_size made for its index.
        c.id = std::atoi(line.c_str() + 3);
        if (r.by_id.size() <= static_cast<size_t>(c.id)) r.by_id.resize(c.id + 1, nullptr);
        r.by_id[c.id] = &c;
        char login[64];
        snprintf(login, sizeof login, "AUTH LOGIN load%d loadpass%d\n", c.index, c.index);
        send(c, login);
    } else if (line.rfind("AUTHERR ", 0) == 0) {
        // The service's hashing queue is bounded and answers "busy" when full: try again.
        auto timer = std::make_shared<net::steady_timer>(r.io, std::chrono::milliseconds(200));
        // The handler holds the timer's shared_ptr, so the timer outlives this function until it
        // fires. Every AUTHERR schedules one more attempt.
        timer->async_wait([&c, timer](error_code) {
            char login[64];
            snprintf(login, sizeof login, "AUTH LOGIN load%d loadpass%d\n", c.index, c.index);
            send(c, login);
        });
    } else if (line.rfind("AUTHOK ", 0) == 0) {
        c.logged_in = true;
        // run_size waits until this count reaches the number of clients.
        r.logged_in += 1;
    }
}

void read_loop(Client& c)
{
    // A websocket message may end mid-line, so each message is appended to partial and only
    // complete lines are cut from it.
    c.ws->async_read(c.in, [&c](error_code ec, size_t) {
        if (ec) return;
        c.partial.append(static_cast<const char*>(c.in.cdata().data()), c.in.size());
        c.in.consume(c.in.size());
        size_t start = 0, nl;
        while ((nl = c.partial.find('\n', start)) != std::string::npos) {
            int32_t id = 0, x = 0;
            const char* p = c.partial.data() + start;
            // read_move is given a pointer to the newline as the line's end, so the hot path makes
            // no substring.
            if (read_move(p, c.partial.data() + nl, &id, &x)) on_move(c, id, x);
            else on_line(c, c.partial.substr(start, nl - start));
            start = nl + 1;
        }
        // Only the consumed lines are dropped. An unfinished tail waits for the next message.
        c.partial.erase(0, start);
        // Re-armed after each message. A read error ends the loop for that client for good.
        read_loop(c);
    });
}

// TCP connect, then TLS, then the websocket handshake, each started from the previous one's
// handler. Reading begins only once all three succeed, and any failure leaves the client never
// logged in.
void connect(Client& c, uint16_t port)
{
    Run& r = *c.run;
    c.ws.emplace(r.io, r.tls);
    // Sets the TLS server name to localhost, the host in the service's certificate.
    SSL_set_tlsext_host_name(c.ws->next_layer().native_handle(), "localhost");
    c.ws->read_message_max(1 << 20);
    // With auto fragmentation off, each line goes out as a single frame.
    c.ws->auto_fragment(false);
    tcp::endpoint e(net::ip::make_address("127.0.0.1"), port);
    beast::get_lowest_layer(*c.ws).async_connect(e, [&c](error_code ec) {
        if (ec) return;
        c.ws->next_layer().async_handshake(ssl::stream_base::client, [&c](error_code e2) {
            if (e2) return;
            c.ws->async_handshake("localhost", "/ws", [&c](error_code e3) {
                if (e3) return;
                c.ws->text(true);
                read_loop(c);
            });
        });
    });
}

// Every client sends one POS per 1/60 s: x counts the reports, y names the client.
void pos_tick(Run& r, net::steady_timer& timer, Clock::time_point next, Clock::time_point end, bool& done)
{
    // The end is checked at the start of each tick, so a tick that starts before the end sends its
    // round in full.
    if (Clock::now() >= end) {
        done = true;
        return;
    }
    for (auto& cp : r.clients) {
        Client& c = *cp;
        if (!c.logged_in) continue;
        // seq is raised before its send time is stored, so the x in this POS indexes the time
        // stored here.
        c.seq += 1;
        c.sent[c.seq % SEQ_RING] = Clock::now();
        char pos[64];
        snprintf(pos, sizeof pos, "POS %d %d 0 0.00\n", c.seq, c.index);
        send(c, pos);
    }
    // next advances from the previous scheduled time rather than from now. A late tick therefore
    // does not shift later ones, and a deadline already past fires at once until the schedule
    // catches up.
    next += std::chrono::microseconds(16667);
    timer.expires_at(next);
    timer.async_wait([&r, &timer, next, end, &done](error_code ec) {
        if (!ec) pos_tick(r, timer, next, end, done);
    });
}

// Reads the fields after the last ')', since the command name in parentheses may contain spaces.
// Counting from 3 there, fields 14 and 15 are user and system time in clock ticks.
double cpu_seconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream s(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && s >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Returns the first millisecond bucket whose running total exceeds p × samples. With 1000 samples
// and p 0.99, that is the bucket holding the 991st. With no samples it returns HISTOGRAM_MS.
double percentile(const Run& r, double p)
{
    uint64_t want = static_cast<uint64_t>(p * static_cast<double>(r.samples));
    uint64_t seen = 0;
    for (int ms = 0; ms <= HISTOGRAM_MS; ++ms) {
        seen += r.histogram[ms];
        if (seen > want) return ms;
    }
    return HISTOGRAM_MS;
}

bool beside_client()
{
    const char* value = std::getenv("QUILLMERE_LOAD_BESIDE_CLIENT");
    return value != nullptr && std::string(value) == "1";
}

std::string local_dev_dir()
{
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/quillmere-dev";
}

// Creates the accounts, spawns the service and learns its port, logs every client in, runs POS for
// the given seconds, then reports and shuts down. Returns false only when the database, pipe or
// spawn fails.
bool run_size(int count, double seconds, const std::string& folder)
{
    std::string db_path = folder + "/load" + std::to_string(count) + ".db";
    std::string error;
    AccountDb* db = accounts_open(db_path.c_str(), &error);
    if (!db) return false;
    for (int i = 0; i < count; ++i)
        accounts_create(db, "load" + std::to_string(i), "loadpass" + std::to_string(i), HashCost::minimum);
    if (beside_client()) accounts_create(db, "pilot", "pilotpass1", HashCost::minimum);
    accounts_close(db);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The service's stderr goes into the pipe. Its first line is read below for the port.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::string cert = folder + "/cert.pem", key = folder + "/key.pem";
    if (beside_client()) {
        cert = local_dev_dir() + "/localhost.pem";
        key = local_dev_dir() + "/localhost.key";
    }
    // Port 0 lets the service choose a port, which it then reports. 8443 is fixed so that a real
    // client can find it.
    const char* argv[] = {SERVICE_PROGRAM, "--address", "127.0.0.1", "--port", beside_client() ? "8443" : "0",
                          "--database", db_path.c_str(), "--certificate", cert.c_str(), "--key", key.c_str(),
                          nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, SERVICE_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end, so reads see end of file once the service
    // exits.
    close(pipe_fds[1]);
    if (rc != 0) return false;
    std::string log;
    char ch;
    while (log.find('\n') == std::string::npos && read(pipe_fds[0], &ch, 1) == 1) log.push_back(ch);
    // The port is the number after " port " in the service's first stderr line.
    uint16_t port = static_cast<uint16_t>(std::atoi(log.c_str() + log.find(" port ") + 6));
    int log_fd = pipe_fds[0];
    // Keeps reading the service's stderr so that the service never blocks on a full pipe.
    std::thread drain([log_fd] {
        char buf[4096];
        while (read(log_fd, buf, sizeof buf) > 0) {}
    });

    Run r;
    // The trusted authority must match the certificate chosen for the service above.
    if (beside_client())
        r.tls.load_verify_file(local_dev_dir() + "/ca.pem");
    else
        r.tls.add_certificate_authority(net::buffer(test_support::TestPki::instance().ca_pem()));
    r.tls.set_verify_mode(ssl::verify_peer);
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<Client>();
        c->run = &r;
        c->index = i;
        r.clients.push_back(std::move(c));
    }
    // The connects are only queued here. Their handlers run inside run_for below.
    for (auto& c : r.clients) connect(*c, port);
    auto login_deadline = Clock::now() + std::chrono::seconds(60);
    while (r.logged_in < count && Clock::now() < login_deadline) r.io.run_for(std::chrono::milliseconds(50));
    if (r.logged_in < count) fprintf(stderr, "only %d of %d logged in\n", r.logged_in, count);

    r.io.run_for(std::chrono::milliseconds(500));  // the joins settle
    // Measuring starts before the first POS, so every echoed send can be timed.
    r.measuring = true;
    double cpu0 = cpu_seconds(pid);
    auto t0 = Clock::now();
    net::steady_timer timer(r.io);
    bool done = false;
    auto end = t0 + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    pos_tick(r, timer, t0, end, done);
    while (!done) r.io.run_for(std::chrono::milliseconds(100));
    // Service CPU seconds over wall seconds gives cores in use: 90 s of CPU over 60 s is 1.5
    // cores.
    double cpu = (cpu_seconds(pid) - cpu0) / seconds_since(t0);
    // measuring stays on here, so MOVEs still in flight are still timed.
    r.io.run_for(std::chrono::milliseconds(1500));  // the last batches arrive
    r.measuring = false;

    int missing = 0;
    for (auto& receiver : r.clients)
        for (auto& sender : r.clients) {
            if (receiver.get() == sender.get()) continue;
            size_t id = static_cast<size_t>(sender->id);
            // A pair is missing when the receiver's last x from the sender differs from the
            // sender's final seq. There are count × (count − 1) such pairs.
            if (id >= receiver->last_seen.size() || receiver->last_seen[id] != sender->seq) missing += 1;
        }
    uint64_t sent = 0;
    for (auto& c : r.clients) sent += static_cast<uint64_t>(c->seq);
    printf("%4d clients, %.0f s: service CPU %.2f cores; POS->MOVE median %.0f ms, p99 %.0f ms "
           "(%llu samples, %llu POS sent); last positions missing: %d of %d\n",
           count, seconds, cpu, percentile(r, 0.5), percentile(r, 0.99),
           static_cast<unsigned long long>(r.samples), static_cast<unsigned long long>(sent), missing,
           count * (count - 1));
    fflush(stdout);

    // Closing the sockets makes the pending reads fail, which ends each read loop.
    for (auto& c : r.clients) {
        error_code ignored;
        beast::get_lowest_layer(*c->ws).socket().close(ignored);
    }
    r.io.run_for(std::chrono::milliseconds(200));
    // Once the service exits, its write end of the pipe closes, so the drain thread's read returns
    // 0 and join can finish.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    drain.join();
    close(log_fd);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // First argument: seconds per size. Any further arguments are client counts; with none, the
    // default counts run.
    double seconds = argc > 1 ? atof(argv[1]) : 60;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(atoi(argv[i]));
    if (sizes.empty()) sizes = {64, 128, 256};
    char pattern[] = "/tmp/quillmere-load-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string folder = pattern;
    // This certificate and key are what the service gets unless QUILLMERE_LOAD_BESIDE_CLIENT picks
    // the local development ones.
    const auto& cred = test_support::TestPki::instance().credentials(test_support::ServiceCertificate::valid);
    std::ofstream(folder + "/cert.pem") << cred.certificate_pem;
    std::ofstream(folder + "/key.pem") << cred.private_key_pem;
    for (int n : sizes)
        if (!run_size(n, seconds, folder)) fprintf(stderr, "the run with %d clients could not start\n", n);
    // Removes the folder with every run's database and the certificate files.
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
