/*
 * Runs the whole shell against a web view host that records what it is asked to do instead of
 * rendering. The host and the test share a PageRecord, written on the UI thread and read by the
 * test through its locking read method. Messages from the page travel the other way, through a
 * message-only window created in attach whose procedure calls the shell's handler. One test runs
 * the shell on its own thread and expects it to fail without creating a window; the other gives
 * the shell a second thread and follows it from start-up to WM_CLOSE.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/bound_methods.h"
#include "platform/win32_text.h"
#include "shell/bridge_messages.h"
#include "shell/windows_shell.h"
#include "tests/fakes/test_app.h"
#include "tests/support/wait.h"
#include "tests/support/window_thread_windows.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

constexpr char kPrelude[] = "window.__quorlinTransport = {send() {}};  // the test's transport";

// What the web view was asked to do, shared between the host the shell owns and the test.
struct PageRecord {
    mutable std::mutex mu;  // guards everything below
    HWND parent = nullptr;
    HWND pageWindow = nullptr;  // through which the test speaks as the page
    // The address of the files passed to attach, kept so that the test can check identity and not
    // just equal contents.
    const std::vector<EmbeddedAsset>* page = nullptr;
    std::string script;
    std::string url;
    // Starts true so that the check fails if navigate was never called.
    bool visibleAtNavigate = true;
    std::vector<SIZE> sizes;
    std::vector<std::string> posted;
    // One entry for each entry of posted, added under the same lock.
    std::vector<DWORD> postThreads;
    WebViewHost::MessageHandler onMessage;

    // Copies one field under the lock, so the caller never holds a reference to data the UI thread
    // may change. Two reads are two separate snapshots.
    template <typename T>
    T read(T PageRecord::*field) const {
        std::lock_guard lock(mu);
        return this->*field;
    }
};

const unsigned char kIndexHtml[] = "<!doctype html><title>page</title>";
// The size leaves out the literal's terminating zero.
const std::vector<EmbeddedAsset> kPage{{"/index.html", kIndexHtml, sizeof kIndexHtml - 1}};

constexpr UINT kFromPage = WM_APP + 7;
constexpr wchar_t kPageClass[] = L"QuorlinTestPage";

LRESULT CALLBACK pageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kFromPage) {
        auto* record = reinterpret_cast<PageRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Called without taking mu: the handler may lead to postMessage on this same thread, which
        // locks it, and std::mutex is not recursive. The handler was stored by attach on this
        // thread too.
        record->onMessage(*reinterpret_cast<const std::string*>(lParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A web view that records, and a message-only window on the UI thread from which the page's
// messages arrive, as a real web view's do.
class PageHost final : public WebViewHost {
  public:
    explicit PageHost(std::shared_ptr<PageRecord> record) : record_(std::move(record)) {}
    // DestroyWindow works only on the thread that created the window, so the host has to be
    // destroyed on the UI thread it was attached on.
    ~PageHost() override {
        if (record_->pageWindow != nullptr)
            DestroyWindow(record_->pageWindow);
    }

    std::string transportPrelude() const override { return kPrelude; }

    Result<void> attach(HWND window, const std::vector<EmbeddedAsset>& files,
                        const std::string& startupScript, MessageHandler onMessage) override {
        // Registered once per process, because registering the same class name a second time
        // fails.
        static const ATOM registered = [] {
            WNDCLASSEXW type{};
            type.cbSize = sizeof type;
            type.lpfnWndProc = pageProc;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = kPageClass;
            return RegisterClassExW(&type);
        }();
        if (registered == 0)
            return Error("cannot register the page's window class");
        HWND page = CreateWindowExW(0, kPageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        if (page == nullptr)
            return Error("cannot create the page's window");
        // A raw pointer is enough: the host shares ownership of the record and destroys this
        // window before letting go of it.
        SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record_.get()));
        std::lock_guard lock(record_->mu);
        record_->parent = window;
        record_->pageWindow = page;
        record_->page = &files;
        record_->script = startupScript;
        record_->onMessage = std::move(onMessage);
        return {};
    }
    void navigate(const std::string& url) override {
        std::lock_guard lock(record_->mu);
        record_->url = url;
        record_->visibleAtNavigate = IsWindowVisible(record_->parent);
    }
    void postMessage(const std::string& message) override {
        std::lock_guard lock(record_->mu);
        record_->posted.push_back(message);
        record_->postThreads.push_back(GetCurrentThreadId());
    }
    void resize(int width, int height) override {
        std::lock_guard lock(record_->mu);
        record_->sizes.push_back(SIZE{width, height});
    }

  private:
    std::shared_ptr<PageRecord> record_;
};

// Speaks as the page: the message arrives on the UI thread.
void sendFromPage(const PageRecord& record, const std::string& message) {
    // Sent and not posted, so this blocks until the handler has returned and the pointer to
    // message stays valid for the UI thread.
    SendMessageW(record.read(&PageRecord::pageWindow), kFromPage, 0,
                 reinterpret_cast<LPARAM>(&message));
}

SIZE clientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return SIZE{client.right, client.bottom};
}

// SIZE belongs to the global namespace, so the lookup inside EXPECT_EQ would not find this
// operator; the tests therefore compare within EXPECT_TRUE.
bool operator==(SIZE a, SIZE b) {
    return a.cx == b.cx && a.cy == b.cy;
}

// Counts the windows the calling thread creates while it exists.
class WindowCreations {
  public:
    WindowCreations() {
        // The count is static because a hook procedure receives no user pointer, so each new
        // instance has to reset what the previous one left.
        count_ = 0;
        hook_ = SetWindowsHookExW(WH_CBT, &WindowCreations::onEvent, nullptr, GetCurrentThreadId());
    }
    ~WindowCreations() { UnhookWindowsHookEx(hook_); }
    bool hooked() const { return hook_ != nullptr; }
    int count() const { return count_; }

  private:
    static LRESULT CALLBACK onEvent(int code, WPARAM wParam, LPARAM lParam) {
        // Sent as a window is about to be created, so one that is destroyed again at once still
        // counts.
        if (code == HCBT_CREATEWND)
            ++count_;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline thread_local int count_ = 0;
    HHOOK hook_ = nullptr;
};

TEST(WindowsShell, WithoutAWebViewHostFailsAndOpensNoWindow) {
    // No host at all, and this build's WebView2 host in a folder without WebView2Loader.dll
    // on a system without the runtime (this test executable's, under Wine), with no app
    // window to fall back to.
    struct Case {
        const char* name;
        WindowsShell::HostFactory makeHost;
        std::string failure;
    };
    const Case cases[] = {
        {"no host", [] { return std::unique_ptr<WebViewHost>(); },
         "this build has no WebView2 host: the window cannot be shown"},
        {"no runtime", makeWebViewHost,
         "the window cannot be shown: no WebView2 runtime is installed and WebView2Loader.dll "
         "is not beside the program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestApp t;
        auto app = t.start();
        BoundTable methods = bindApp(*app);
        // The last factory yields no host either, which leaves the shell nothing to fall back to.
        WindowsShell shell(kPage, c.makeHost, [] { return std::unique_ptr<WebViewHost>(); });
        WindowCreations creations;
        // Without the hook a count of zero would prove nothing.
        ASSERT_TRUE(creations.hooked());
        // Runs on this thread, the only one the hook watches.
        auto ran = shell.run(WindowOptions(), *app, methods);
        ASSERT_FALSE(ran.ok());
        // Only the start is compared, so the message may go on with further detail.
        EXPECT_EQ(ran.error().message.substr(0, c.failure.size()), c.failure);
        EXPECT_EQ(creations.count(), 0);
        EXPECT_EQ(app->desktop(), nullptr) << "no start-up without a window";
    }
}

TEST(WindowsShell, RunsThePageInItsWindowUntilTheWindowCloses) {
    // Comes before the shell creates its window, since awareness has to be settled before a window
    // depends on it.
    test::becomePerMonitorDpiAware();
    test::TestApp t;
    auto app = t.start();
    BoundTable methods = bindApp(*app);
    auto record = std::make_shared<PageRecord>();
    WindowsShell shell(kPage, [record] { return std::make_unique<PageHost>(record); });
    std::promise<Result<void>> ran;
    // Shared because both the joiner and the test body wait on it, and a plain future can be read
    // only once.
    std::shared_future<Result<void>> ranAnswer = ran.get_future().share();
    std::thread ui([&] { ran.set_value(shell.run(WindowOptions(), *app, methods)); });
    // Whatever happens below, the window is closed and the shell's thread joined, in bounded
    // time.
    struct Joiner {
        std::thread& thread;
        std::shared_future<Result<void>> answer;
        ~Joiner() {
            if (answer.wait_for(10s) != std::future_status::ready) {
                std::fprintf(stderr, "the shell did not return after its window closed\n");
                // Joining a thread that never ends would hang the whole run, so it is aborted
                // instead.
                std::abort();
            }
            thread.join();
        }
    } joiner{ui, ranAnswer};
    // Declared after joiner and therefore destroyed first: the close message goes out before the
    // joiner starts to wait, even when an assertion leaves the test early.
    struct Closer {
        const PageRecord& record;
        ~Closer() { PostMessageW(record.read(&PageRecord::parent), WM_CLOSE, 0, 0); }
    } closer{*record};

    // Until start-up has run, the record may still hold its initial values, so it is read only
    // after this.
    ASSERT_TRUE(test::waitUntil([&] { return app->desktop() != nullptr; })) << "start-up ran";
    HWND window = record->read(&PageRecord::parent);
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    EXPECT_EQ(toUtf8(title), "Quorlin 零信任安全客户端");
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(record->read(&PageRecord::visibleAtNavigate)) << "shown once the page loads";
    EXPECT_EQ(record->read(&PageRecord::url), "quorlin://app/index.html");
    EXPECT_EQ(record->read(&PageRecord::page), &kPage) << "the web view serves the embedded page";
    EXPECT_EQ(record->read(&PageRecord::script), bridgeScript(kPrelude, methods.names()));
    ASSERT_FALSE(record->read(&PageRecord::sizes).empty());
    EXPECT_TRUE(record->read(&PageRecord::sizes).back() == clientSize(window));

    // A call from the page runs against App and its reply reaches the page on the UI thread.
    sendFromPage(*record, R"({"id":1,"method":"CopyToClipboard","args":["复制 ok"]})");
    ASSERT_TRUE(test::waitUntil([&] { return !record->read(&PageRecord::posted).empty(); }));
    EXPECT_EQ(record->read(&PageRecord::posted),
              std::vector<std::string>{bridgeReply(1, Json(true))});
    // Both vectors grow under one lock, so once the reply has been seen its thread is recorded
    // too.
    EXPECT_EQ(record->read(&PageRecord::postThreads),
              std::vector<DWORD>{GetWindowThreadProcessId(window, nullptr)});
    EXPECT_EQ(test::clipboardText(), "复制 ok");

    // The web view follows the window's client area.
    SetWindowPos(window, nullptr, 0, 0, 800, 1200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // No wait is needed: SetWindowPos from another thread returns after the UI thread has handled
    // the size change.
    EXPECT_TRUE(record->read(&PageRecord::sizes).back() == clientSize(window));

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(ranAnswer.wait_for(10s), std::future_status::ready);
    const Result<void>& result = ranAnswer.get();
    EXPECT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace quorlin
