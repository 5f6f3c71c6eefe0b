/*
 * Exercises the login endpoint through its branches: plain accounts, forced password change,
 * authenticator enrolment, authenticator codes and blocks. Each test gets a fresh server from the
 * fixture, so passwords, tokens and enrolments changed in one test do not reach the next. Outcomes
 * are mostly read from the code field of the JSON body, and an unfinished sign-in shows as code
 * 200 with a need_ flag in data. Within a test the order of logins matters, because later requests
 * depend on what earlier ones changed.
 */
#include "devserver/control_state.h"
#include "devserver/qr_code.h"
#include "tests/devserver/server_fixture.h"

namespace quorlin::devserver::test {
namespace {

using SignIn = ServerFixture;

// Returns a reference into the reply, or to a shared empty object when there is no data, so
// value() and contains() work on refusals too. The reply must outlive the reference: a temporary
// reply is fine within one expression, but not for a stored reference.
const Json& dataOf(const HttpReply& r) {
    static const Json empty = Json::object();
    return r.json.is_object() && r.json.contains("data") ? r.json["data"] : empty;
}

TEST_F(SignIn, PlainAccountGetsTokenUserAndDevice) {
    auto reply = login(loginBody("demouser", kDemoPassword));
    ASSERT_EQ(reply.json.value("code", 0), 200) << reply.body;
    const Json& data = dataOf(reply);
    EXPECT_EQ(data.value("token", "").size(), 64u);
    const Json& user = data["user"];
    EXPECT_EQ(user["name"], "张伟");
    EXPECT_EQ(user["emp_no"], "E-10088");
    EXPECT_EQ(user["dept_name"], "研发中心");
    EXPECT_EQ(user["username"], "demouser");
    EXPECT_EQ(user["mfa_enabled"], false);
    EXPECT_TRUE(data["device"]["id"].is_string());
    EXPECT_EQ(data["device"]["vip"], "10.8.0.10");
    // These flags mark a sign-in that needs another step; a completed one must omit them, not send
    // false.
    for (const char* flag : {"need_change_pwd", "need_mfa_setup", "need_mfa"}) {
        EXPECT_FALSE(data.contains(flag)) << flag;
    }
}

TEST_F(SignIn, KeepsOneAddressPerDeviceAndEarlierTokensValid) {
    auto first = signIn("device-a");
    auto again = signIn("device-a");
    auto other = signIn("device-b");
    EXPECT_EQ(first.vip, again.vip);
    EXPECT_NE(first.vip, other.vip);
    EXPECT_NE(first.token, again.token);
    // A token counts as valid when the config endpoint accepts it together with the uuid of the
    // device it was issued to.
    auto admitted = [&](const std::string& token) {
        return get(port(), "/api/v1/client/config?uuid=device-a&token=" + token).status == 200;
    };
    // A sign-in made only to check the password must not cut off the token in use.
    EXPECT_TRUE(admitted(first.token));
    EXPECT_TRUE(admitted(again.token));
    // Two tokens of device-a exist already, so counting from 2 brings the device exactly to its
    // limit. With a limit of 5, for instance, this would sign in three more times.
    for (size_t i = 2; i < kTokensPerDevice; ++i)
        signIn("device-a");
    EXPECT_TRUE(admitted(first.token));
    // One sign-in past the limit pushes out the oldest token and leaves the second oldest working.
    signIn("device-a");
    EXPECT_FALSE(admitted(first.token)) << "the oldest token is retired beyond the limit";
    EXPECT_TRUE(admitted(again.token));
}

TEST_F(SignIn, RefusesWrongPasswordsAndUnknownAccountsAlike) {
    auto wrong = login(loginBody("demouser", "demo1234567"));
    auto unknown = login(loginBody("nobody", kDemoPassword));
    EXPECT_EQ(wrong.json.value("code", 0), 401);
    // Equal messages keep a caller from learning which user names exist.
    EXPECT_EQ(wrong.json["message"], unknown.json["message"]);
    EXPECT_FALSE(dataOf(wrong).contains("token"));
    // The employee number signs in as well as the user name.
    EXPECT_EQ(login(loginBody("E-10088", kDemoPassword)).json.value("code", 0), 200);
}

TEST_F(SignIn, ForcedPasswordChangeThenTheNewPasswordOnly) {
    auto first = login(loginBody("newhire", kNewHirePassword));
    ASSERT_EQ(first.json.value("code", 0), 200) << first.body;
    EXPECT_EQ(dataOf(first)["need_change_pwd"], true);
    EXPECT_EQ(dataOf(first)["emp_no"], "E-10001");
    EXPECT_FALSE(dataOf(first).contains("token"));

    Json tooShort = loginBody("newhire", kNewHirePassword);
    // Seven characters with the blanks, three without them, so padding cannot make up the length.
    tooShort["new_password"] = "  abc  ";
    EXPECT_EQ(login(tooShort).json.value("code", 0), 400);

    // The rejected change must have left the initial password in force, because this request signs
    // in with it again.
    Json change = loginBody("newhire", kNewHirePassword);
    change["new_password"] = "Fresh#2026";
    auto changed = login(change);
    ASSERT_EQ(changed.json.value("code", 0), 200) << changed.body;
    EXPECT_FALSE(dataOf(changed).value("token", "").empty()) << "the change completes the sign-in";

    EXPECT_EQ(login(loginBody("newhire", kNewHirePassword)).json.value("code", 0), 401);
    auto after = login(loginBody("newhire", "Fresh#2026"));
    EXPECT_EQ(after.json.value("code", 0), 200);
    EXPECT_FALSE(dataOf(after).contains("need_change_pwd"));
}

TEST_F(SignIn, EnrolmentGivesASecretAndQrCodeAndTheFirstCodeActivatesIt) {
    auto first = login(loginBody("enroluser", kDemoPassword));
    const Json& data = dataOf(first);
    ASSERT_EQ(data.value("need_mfa_setup", false), true) << first.body;
    std::string secret = data.value("secret", "");
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_NE(data.value("otpauth_uri", "").find("secret=" + secret), std::string::npos);
    std::string qr = data.value("qr_code", "");
    const std::string prefix = "data:image/svg+xml;base64,";
    // rfind with position 0 can match at the very start alone, which makes this a prefix test.
    ASSERT_EQ(qr.rfind(prefix, 0), 0u);
    // Base64 turns 3 bytes into 4 characters, so the first 8 characters cover the 6 bytes "<svg
    // x". The rest of the encoded sample is cut off because its ending depends on where the text
    // stops.
    EXPECT_EQ(qr.substr(prefix.size(), 8), base64Encode("<svg xml").substr(0, 8));

    Json wrongSecret = loginBody("enroluser", kDemoPassword);
    wrongSecret["setup_secret"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    // The code is correct for this secret, so the refusal can come only from the secret not being
    // the one handed out.
    wrongSecret["mfa"] = codeFor("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(login(wrongSecret).json.value("code", 0), 400);

    Json wrongCode = loginBody("enroluser", kDemoPassword);
    wrongCode["setup_secret"] = secret;
    // 90 seconds is three steps ahead, beyond the accepted skew. Neither this failure nor the one
    // before may discard the pending enrolment, as the activation below uses the same secret.
    wrongCode["mfa"] = codeFor(secret, 90);
    EXPECT_EQ(login(wrongCode).json.value("code", 0), 401);

    Json activate = loginBody("enroluser", kDemoPassword);
    activate["setup_secret"] = secret;
    activate["mfa"] = codeFor(secret);
    auto done = login(activate);
    ASSERT_EQ(done.json.value("code", 0), 200) << done.body;
    EXPECT_EQ(dataOf(done)["user"]["mfa_enabled"], true);

    // From now on the account asks for the code of the enrolled authenticator.
    EXPECT_EQ(dataOf(login(loginBody("enroluser", kDemoPassword))).value("need_mfa", false), true);
    Json withCode = loginBody("enroluser", kDemoPassword);
    // The clock has not moved since activation, so this is the same code again.
    withCode["mfa"] = codeFor(secret);
    EXPECT_EQ(login(withCode).json.value("code", 0), 200);
}

TEST_F(SignIn, AuthenticatorAccountNeedsACodeWithinOneStepOfSkew) {
    auto first = login(loginBody("mfauser", kDemoPassword));
    EXPECT_EQ(dataOf(first).value("need_mfa", false), true) << first.body;
    EXPECT_FALSE(dataOf(first).contains("token"));
    struct Case {
        const char* name;
        int64_t offset;
        int code;
    };
    // The fixture's time falls in step 59919840 (1797595210 / 30, rounded down). Offsets of -30
    // and 30 give the codes of steps 59919839 and 59919841, which are accepted; -60 gives
    // 59919838, which is not.
    for (auto c : {Case{"current", 0, 200}, Case{"previous step", -30, 200},
                   Case{"next step", 30, 200}, Case{"two steps old", -60, 401}}) {
        Json body = loginBody("mfauser", kDemoPassword);
        body["mfa"] = codeFor(kMfaUserSecret, c.offset);
        auto reply = login(body);
        EXPECT_EQ(reply.json.value("code", 0), c.code) << c.name << ": " << reply.body;
        if (c.code == 200) {
            EXPECT_EQ(dataOf(reply)["user"]["mfa_enabled"], true);
        }
    }
}

TEST_F(SignIn, BlockedAccountAndBlockedDeviceAreRefusedWithABlockMessage) {
    auto account = login(loginBody("blockeduser", kDemoPassword));
    EXPECT_EQ(account.json.value("code", 0), 403);
    EXPECT_NE(account.json.value("message", "").find("阻断"), std::string::npos);

    // The block is tied to the device uuid: demouser is refused from this device and still signs
    // in from another one below.
    ASSERT_EQ(admin("block", {{"device_uuid", "banned-device"}}).json.value("code", 0), 200);
    auto device = login(loginBody("demouser", kDemoPassword, "banned-device"));
    EXPECT_EQ(device.json.value("code", 0), 403);
    EXPECT_NE(device.json.value("message", "").find("阻断"), std::string::npos);
    EXPECT_EQ(login(loginBody("demouser", kDemoPassword, "fine-device")).json.value("code", 0),
              200);
}

}  // namespace
}  // namespace quorlin::devserver::test
