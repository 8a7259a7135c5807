// The service on one port: TLS WebSocket on "/ws" for the world, the account page on
// "/account", and a plain error page for anything that arrives without TLS. Everything runs
// on the caller's io_context (one thread); hashing and the database run on the accounts thread.
#pragma once

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <string>

#include "accounts.h"

struct ServiceOptions {
    std::string address = "localhost";  // where to listen
    uint16_t port = 8443;               // 0: any free port (see service_port)
    std::string database;               // SQLite file
    std::string certificate_pem;        // the certificate chain the service presents
    std::string key_pem;                // its private key
    int visitors = 0;                   // built-in wandering visitors, 0 to 4
    HashCost hash_cost = HashCost::interactive;
    double sleep_seconds = 30;          // a logged-in user silent this long is asleep
    int idle_seconds = 30;              // a WebSocket that answers no ping this long is dropped
};

struct Service;

// Null with a reason in *error when the database, the certificate or the port cannot be used.
Service* service_create(boost::asio::io_context& io, const ServiceOptions& options, std::string* error);
uint16_t service_port(const Service* service);
// Closes the port and every connection and ends the accounts thread (after its current job);
// the io_context then runs out of work. Call on the io_context's thread.
void service_stop(Service* service);
// After the io_context has stopped running.
void service_destroy(Service* service);
