/*
 * Checks two decisions about an address, each from a table of addresses and expected answers:
 * whether it is one of the app's own pages, and whether it may be handed to the browser.
 */
#include <gtest/gtest.h>

#include "shell/page_origin.h"

namespace quorlin {
namespace {

TEST(PageOrigin, OnlyTheAppsOwnPagesCount) {
    struct Case {
        const char* uri;
        bool appPage;
    };
    // The slash after "app" matters: "app.example" and "app@example" begin the same way but name
    // other hosts. The data address holds the app's prefix, but not at its start.
    for (const auto& c :
         {Case{"quorlin://app/index.html", true}, Case{"quorlin://app/assets/index-3f2a.js", true},
          Case{"quorlin://app/", true}, Case{"quorlin://app", false},
          Case{"quorlin://app.example/index.html", false},
          Case{"quorlin://app@example/index.html", false},
          Case{"quorlin://other/index.html", false}, Case{"http://127.0.0.1:8080/", false},
          Case{"https://quorlin.app/", false}, Case{"file:///etc/passwd", false},
          Case{"about:blank", false}, Case{"data:text/html,quorlin://app/", false},
          Case{"", false}}) {
        EXPECT_EQ(isAppPage(c.uri), c.appPage) << c.uri;
    }
}

TEST(PageOrigin, OnlyWebAddressesGoToTheBrowser) {
    struct Case {
        const char* uri;
        bool browser;
    };
    for (const auto& c :
         {Case{"https://example.com/help", true}, Case{"http://10.8.0.9:8080/", true},
          Case{"HTTPS://EXAMPLE.COM/", true}, Case{"https://", false},
          Case{"file:///home/user/.ssh/id_rsa", false}, Case{"javascript:alert(1)", false},
          Case{"mailto:it@example.com", false}, Case{"quorlin://app/index.html", false},
          Case{"ftp://example.com/", false}, Case{"", false}}) {
        EXPECT_EQ(opensInBrowser(c.uri), c.browser) << c.uri;
    }
}

}  // namespace
}  // namespace quorlin
