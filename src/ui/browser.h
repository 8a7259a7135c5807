// Opening an address in the user's web browser. Its own file, so that tests link a recording
// stand-in in its place and no browser ever opens from a test.
#pragma once

// Starts the desktop's opener with the address as its one argument, without a shell, and
// does not wait for it or look at its result.
void open_in_browser(const char* address);
