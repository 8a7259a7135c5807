// Takes the place of the desktop opener in the tests: records the address, opens nothing.
#include "ui/browser.h"

#include "ui_fixture.h"

namespace ui_test {

std::vector<std::string>& opened_addresses() {
    static std::vector<std::string> addresses;
    return addresses;
}

}  // namespace ui_test

void open_in_browser(const char* address) { ui_test::opened_addresses().emplace_back(address); }
