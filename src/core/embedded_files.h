// Files compiled into the program at build time, so that nothing is read from disk at run time.
#pragma once

extern const unsigned char g_logo_png[];  // the 548 x 263 RGBA logo, PNG bytes
extern const int g_logo_png_size;

// An extra certificate authority (PEM) that the transport trusts besides the system's store:
// the local development authority in a build for localhost, empty (size 0) in any other build.
extern const char g_extra_trust_anchor_pem[];
extern const int g_extra_trust_anchor_pem_size;
