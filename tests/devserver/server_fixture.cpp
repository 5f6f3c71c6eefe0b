/*
 * Runs a server inside the test process for each test and talks to it over loopback HTTP. SetUp()
 * must succeed before port(), login() or admin() is used, since they go through server_. The
 * server and the test share now_, so setTime() moves the server's clock while it runs.
 */
#include "tests/devserver/server_fixture.h"

#include "devserver/totp.h"

namespace quorlin::devserver::test {

void ServerFixture::SetUp() {
    DevServerOptions options;
    options.port = 0;
    options.verbosity = Verbosity::quiet;
    options.threads = serverThreads_;
    // The lambda holds its own reference to the counter, so the clock stays readable for as long
    // as the server keeps it.
    options.clock = [now = now_] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(now->load()));
    };
    auto started = DevServer::start(std::move(options));
    ASSERT_TRUE(started.ok()) << started.error().message;
    server_ = std::move(*started);
}

void ServerFixture::TearDown() {
    // GoogleTest also calls TearDown() after a fatal failure in SetUp(), when server_ is still
    // null.
    if (server_)
        server_->stop();
}

std::string ServerFixture::codeFor(const std::string& secret, int64_t offset) const {
    auto key = base32Decode(secret);
    return key ? totpCode(*key, time() + offset) : std::string();
}

Json ServerFixture::loginBody(const std::string& user, const std::string& password,
                              const std::string& uuid) const {
    return Json{{"username", user},   {"password", password},       {"mfa", ""},
                {"setup_secret", ""}, {"device_name", "test-host"}, {"device_type", "windows"},
                {"os", "linux"},      {"mac", "02:00:00:00:00:01"}, {"device_uuid", uuid}};
}

SignedIn ServerFixture::signIn(const std::string& uuid) {
    auto reply = login(loginBody("demouser", kDemoPassword, uuid));
    EXPECT_EQ(reply.json.value("code", 0), 200) << reply.body;
    SignedIn out;
    // The EXPECT_EQ above does not stop a refused sign-in; a reply without data leaves the three
    // strings empty.
    if (reply.json.is_object() && reply.json.contains("data")) {
        const Json& data = reply.json["data"];
        out.token = data.value("token", "");
        out.vip = data["device"].value("vip", "");
        out.deviceId = data["device"].value("id", "");
    }
    return out;
}

HttpReply ServerFixture::admin(const std::string& action, const Json& body) {
    return postJson(port(), "/admin/" + action, body);
}

}  // namespace quorlin::devserver::test
