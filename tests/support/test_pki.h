// Certificates made at run time for the loopback test service, so that the tree holds no key
// and nothing expires between runs.
#pragma once

#include <string>

namespace test_support {

// What the service presents. Only `valid` passes a client that trusts ca_pem() and
// connects to "localhost" or 127.0.0.1.
enum class ServiceCertificate {
    valid,       // localhost and 127.0.0.1, signed by the trusted authority
    expired,     // as valid, but its validity ended yesterday
    wrong_host,  // signed by the trusted authority for another host name only
    untrusted,   // localhost, signed by an authority the client is never given
};

struct Credentials {
    std::string certificate_pem;  // the leaf certificate
    std::string private_key_pem;
};

// One trusted authority and a server certificate of each kind. Made once per process
// (elliptic-curve keys, so it costs milliseconds).
class TestPki {
public:
    static const TestPki& instance();

    bool ok() const { return ok_; }
    const std::string& ca_pem() const { return ca_pem_; }  // the client's only trust anchor
    const Credentials& credentials(ServiceCertificate which) const;

private:
    TestPki();

    bool ok_ = false;
    std::string ca_pem_;
    Credentials valid_, expired_, wrong_host_, untrusted_;
};

}  // namespace test_support
