/*
 * Runs the change of authenticator through the HTTP interface in its two steps. The setup call
 * checks the password, and the old code where the account has an authenticator, and hands out a
 * ticket with a new secret. The rebind call must bring both back with a code made from that
 * secret. In these tests a wrong password or code gives 401, while a ticket that is spent,
 * expired, replaced or not matching gives 400. The result is read from the "code" member of the
 * JSON answer.
 */
#include "devserver/control_state.h"
#include "tests/devserver/server_fixture.h"

namespace quorlin::devserver::test {
namespace {

class Rebind : public ServerFixture {
  protected:
    // The values travel in the query string, so each is escaped. Without an old code the parameter
    // is still sent, but empty.
    HttpReply setup(const std::string& account, const std::string& password,
                    const std::string& oldCode = "") {
        return get(port(), "/api/v1/client/mfa-setup?emp_no=" + queryEscape(account) +
                               "&password=" + queryEscape(password) +
                               "&old_code=" + queryEscape(oldCode));
    }
    // Sends old_code empty: the old authenticator is proved in the setup step, and the ticket
    // carries that proof on.
    HttpReply rebind(const std::string& account, const std::string& password,
                     const std::string& ticket, const std::string& secret,
                     const std::string& code) {
        return postJson(port(), "/api/v1/client/mfa-rebind",
                        {{"emp_no", account},
                         {"password", password},
                         {"old_code", ""},
                         {"rebind_ticket", ticket},
                         {"new_secret", secret},
                         {"code", code}});
    }
    // Gives an empty text when the data holds no ticket, which the first test checks for before it
    // goes on.
    static std::string ticketOf(const HttpReply& r) {
        return r.json["data"].value("rebind_ticket", "");
    }
    static std::string secretOf(const HttpReply& r) { return r.json["data"].value("secret", ""); }
};

TEST_F(Rebind, BindsANewAuthenticatorOnceWithItsFirstCode) {
    auto s = setup("E-10088", kDemoPassword);
    ASSERT_EQ(s.json.value("code", 0), 200) << s.body;
    EXPECT_EQ(s.json["data"]["is_rebind"], false);
    EXPECT_EQ(s.json["data"]["emp_no"], "E-10088");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(s.json["data"].value("qr_code", "").rfind("data:image/svg+xml;base64,", 0), 0u);
    std::string ticket = ticketOf(s), secret = secretOf(s);
    ASSERT_FALSE(ticket.empty());

    auto done = rebind("E-10088", kDemoPassword, ticket, secret, codeFor(secret));
    EXPECT_EQ(done.json.value("code", 0), 200) << done.body;
    // Account, password, ticket and secret are the same as before and the code is computed afresh,
    // which leaves the spent ticket as the reason to refuse.
    auto reused = rebind("E-10088", kDemoPassword, ticket, secret, codeFor(secret));
    EXPECT_EQ(reused.json.value("code", 0), 400) << "a ticket is good for one rebind";

    // The account now has an authenticator: sign-in asks for its code.
    auto next = login(loginBody("demouser", kDemoPassword));
    // Sign-in names the account by its user name, setup and rebind by its employee number; both
    // must lead to the same account.
    EXPECT_EQ(next.json["data"].value("need_mfa", false), true);
}

TEST_F(Rebind, AccountWithAnAuthenticatorMustProveTheOldCode) {
    // No code, a wrong code, then a right code with a wrong password: neither the password nor the
    // code is enough alone.
    EXPECT_EQ(setup("E-10003", kDemoPassword).json.value("code", 0), 401);
    EXPECT_EQ(setup("E-10003", kDemoPassword, "000000").json.value("code", 0), 401);
    EXPECT_EQ(setup("E-10003", "wrong-password", codeFor(kMfaUserSecret)).json.value("code", 0),
              401);
    auto s = setup("E-10003", kDemoPassword, codeFor(kMfaUserSecret));
    ASSERT_EQ(s.json.value("code", 0), 200) << s.body;
    EXPECT_EQ(s.json["data"]["is_rebind"], true);
    std::string secret = secretOf(s);
    ASSERT_EQ(rebind("E-10003", kDemoPassword, ticketOf(s), secret, codeFor(secret))
                  .json.value("code", 0),
              200);
    // The old authenticator no longer signs in; the new one does.
    Json old = loginBody("mfauser", kDemoPassword);
    old["mfa"] = codeFor(kMfaUserSecret);
    EXPECT_EQ(login(old).json.value("code", 0), 401);
    Json fresh = loginBody("mfauser", kDemoPassword);
    fresh["mfa"] = codeFor(secret);
    EXPECT_EQ(login(fresh).json.value("code", 0), 200);
}

TEST_F(Rebind, TicketExpires) {
    auto s = setup("E-10088", kDemoPassword);
    std::string secret = secretOf(s);
    // Moves the clock one second past the ticket's lifetime, so the test need not wait for it.
    setTime(time() + kRebindTicketSeconds + 1);
    EXPECT_EQ(rebind("E-10088", kDemoPassword, ticketOf(s), secret, codeFor(secret))
                  .json.value("code", 0),
              400);
}

TEST_F(Rebind, TicketHoldsOnlyForItsAccountAndItsSecret) {
    auto s = setup("E-10088", kDemoPassword);
    std::string ticket = ticketOf(s), secret = secretOf(s);
    // The code sent with this secret is computed from it, so the two agree and only the tie
    // between ticket and secret is broken.
    std::string other = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    struct Case {
        const char* name;
        std::string account, ticket, secret, code;
    };
    // The password and code fit in each case; what is wrong is the ticket, or the account or
    // secret it is used with.
    for (const auto& c :
         {Case{"another account's ticket", "E-10002", ticket, secret, codeFor(secret)},
          Case{"another secret", "E-10088", ticket, other, codeFor(other)},
          Case{"no ticket", "E-10088", "", secret, codeFor(secret)},
          Case{"made-up ticket", "E-10088", std::string(48, 'a'), secret, codeFor(secret)}}) {
        EXPECT_EQ(
            rebind(c.account, kDemoPassword, c.ticket, c.secret, c.code).json.value("code", 0), 400)
            << c.name;
    }
    EXPECT_EQ(
        rebind("E-10088", kDemoPassword, ticket, secret, codeFor(secret)).json.value("code", 0),
        200)
        << "the refusals above left the ticket usable";
}

TEST_F(Rebind, WrongCodesWithdrawTheTicketAndANewSetupReplacesIt) {
    auto s = setup("E-10088", kDemoPassword);
    std::string secret = secretOf(s);
    // The offset makes codes that do not hold now. Each attempt up to the limit is answered as a
    // wrong code, 401, the last one included.
    for (int i = 0; i < kRebindTicketAttempts; ++i) {
        EXPECT_EQ(rebind("E-10088", kDemoPassword, ticketOf(s), secret, codeFor(secret, 120))
                      .json.value("code", 0),
                  401);
    }
    // Now the code is right, yet the answer changes from 401 to 400, because the failed attempts
    // used up the ticket.
    EXPECT_EQ(rebind("E-10088", kDemoPassword, ticketOf(s), secret, codeFor(secret))
                  .json.value("code", 0),
              400);

    // Both setups are for one account. The first ticket comes with its own secret and a matching
    // code, so its refusal shows that the second setup replaced it.
    auto first = setup("E-10088", kDemoPassword);
    auto second = setup("E-10088", kDemoPassword);
    EXPECT_EQ(
        rebind("E-10088", kDemoPassword, ticketOf(first), secretOf(first), codeFor(secretOf(first)))
            .json.value("code", 0),
        400);
    EXPECT_EQ(rebind("E-10088", kDemoPassword, ticketOf(second), secretOf(second),
                     codeFor(secretOf(second)))
                  .json.value("code", 0),
              200);
}

TEST_F(Rebind, PasswordWithReservedCharactersArrivesIntactInTheQuery) {
    Json change = loginBody("newhire", kNewHirePassword);
    // The password is set through a JSON body, where these characters have no special meaning, and
    // then sent in a query, where they do. Unescaped, the "&" would cut it to "p", and the "+"
    // could be read as a space.
    change["new_password"] = "p&s=w rd+1";
    ASSERT_EQ(login(change).json.value("code", 0), 200);
    EXPECT_EQ(setup("E-10001", "p&s=w rd+1").json.value("code", 0), 200);
}

}  // namespace
}  // namespace quorlin::devserver::test
