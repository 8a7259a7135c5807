// The service's log: one line per connection and per refused input, to standard error.
// Never given a password: callers pass keywords and reasons, not the lines themselves.
#pragma once

#include <cstdarg>
#include <cstdio>

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void service_log(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "quillmere-service: %s\n", line);
}
