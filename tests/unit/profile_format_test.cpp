/*
 * Checks how the text of a .quorlin profile, made of sections and key = value lines, becomes a
 * ProfileInfo, and how that record is encoded as JSON. Each table row holds the raw file content
 * and a function that sets the expected fields. The shared test body writes the content to a
 * temporary folder, parses it once through the file and once from the text, and compares whole
 * records, so a field that a row does not set must keep its default. Separate tests cover
 * unreadable files, the order of the JSON keys and the encoding of lists.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "app/bound_table.h"
#include "app/profile_format.h"
#include "tests/support/temp_dir.h"

namespace quorlin {

// Failures show the record as JSON; malformed bytes appear as replacement characters.
void PrintTo(const ProfileInfo& p, std::ostream* os) {
    *os << encodeResult(p).dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

using test::TempDir;

// The file name is part of the input, not just a label: its stem becomes the company name when the
// content gives none.
struct ParseCase {
    const char* name;
    const char* fileName;
    std::string content;  // written byte for byte; CR, BOM and odd bytes are explicit here
    std::function<void(ProfileInfo&)> expect;  // changes from a record with only the names set
};

class ProfileParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ProfileParse, FillsTheRecord) {
    const ParseCase& c = GetParam();
    // Each case has its own folder, so rows can share a file name such as x.quorlin.
    TempDir dir;
    dir.write(c.fileName, c.content);

    auto parsed = parseQuorlinProfile(dir.file(c.fileName));
    // Must stop the test on failure, since *parsed is read below.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;

    ProfileInfo expected;
    expected.id = c.fileName;
    expected.fileName = c.fileName;
    expected.filePath = dir.file(c.fileName);
    // Runs after the names are set and changes only what the content should add.
    c.expect(expected);
    EXPECT_EQ(*parsed, expected);
    // The same bytes given directly must yield the same record, which shows that reading the file
    // alters nothing, such as carriage returns or zero bytes.
    EXPECT_EQ(profileFromText(dir.file(c.fileName), c.content), expected) << "parsed from text";
}

// A std::string rather than a literal, so that + can join it to the literal that follows in the
// table.
const std::string kBom = "\xEF\xBB\xBF";

// Keeps embedded zero bytes, at which a std::string built from a plain char pointer would stop. N
// counts the literal's closing zero, hence N - 1.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// The company is the explicit company value if there is one, else the name plus a gateway suffix,
// else the file stem; the target is the name, else the user name. Apart from the gateway, a later
// key overwrites an earlier one for the same field: company_name = A, department = B and corp_name
// = C give "C". An empty value overwrites as well, so a final empty name clears T and U.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileParse,
    ::testing::Values(
        ParseCase{"UserOnlyTakesTheStemAsCompany", "acme.quorlin", "[client]\nusername = zhang\n",
                  [](auto& p) {
                      // With no name or company in the file, the stem of acme.quorlin fills the
                      // company, and the user name doubles as the target.
                      p.companyName = "acme";
                      p.targetName = "zhang";
                      p.username = "zhang";
                  }},
        ParseCase{"IdentityNameGivesTheGatewaySuffix", "branch.quorlin",
                  "[identity]\nname = Branch-A\n",
                  [](auto& p) {
                      p.companyName = "Branch-A 专属网关";
                      p.targetName = "Branch-A";
                  }},
        ParseCase{"FirstNonEmptyGatewayWinsAcrossSections", "gw.quorlin",
                  "[dataplane]\ngateway_node =\n[peer]\nendpoint = gw1.example:51820\n"
                  "gateway_node = gw2.example:51820\n[dataplane]\nendpoint = gw3.example\n",
                  [](auto& p) {
                      // The empty gateway_node does not count, so gw1 is the first real value and
                      // stays; gw2 and gw3 come too late. This is the reverse of the last-wins
                      // rule of the other fields.
                      p.companyName = "gw";
                      p.gatewayNode = "gw1.example:51820";
                  }},
        ParseCase{"ExclusiveUpperTrue", "x.quorlin", "[client]\ndevice_exclusive = TRUE\n",
                  [](auto& p) {
                      // Only "true", in upper or lower case, and "1" switch this on; the rows
                      // below show that yes, on, 01 and an empty value do not.
                      p.companyName = "x";
                      p.deviceExclusive = true;
                  }},
        ParseCase{"ExclusiveLowerTrue", "x.quorlin", "[client]\ndevice_exclusive=true",
                  [](auto& p) {
                      p.companyName = "x";
                      p.deviceExclusive = true;
                  }},
        ParseCase{"ExclusiveOne", "x.quorlin", "[client]\ndevice_exclusive = 1\n",
                  [](auto& p) {
                      p.companyName = "x";
                      p.deviceExclusive = true;
                  }},
        // Each false value follows a true one: the last occurrence must overwrite it.
        ParseCase{"ExclusiveYesIsFalse", "x.quorlin",
                  "[client]\ndevice_exclusive = 1\ndevice_exclusive = yes\n",
                  [](auto& p) { p.companyName = "x"; }},
        ParseCase{"ExclusiveOnIsFalse", "x.quorlin",
                  "[client]\ndevice_exclusive = true\ndevice_exclusive = on\n",
                  [](auto& p) { p.companyName = "x"; }},
        ParseCase{"ExclusiveZeroOneIsFalse", "x.quorlin",
                  "[client]\ndevice_exclusive = 1\ndevice_exclusive = 01\n",
                  [](auto& p) { p.companyName = "x"; }},
        ParseCase{"ExclusiveEmptyIsFalse", "x.quorlin",
                  "[client]\ndevice_exclusive = 1\ndevice_exclusive =\n",
                  [](auto& p) { p.companyName = "x"; }},
        ParseCase{"EqualsInsideValueAndSectionCase", "s.quorlin",
                  "[ControlPlane]\nServer_URL = https://zt.example/login?a=b=c\n",
                  [](auto& p) {
                      // Section and key names are matched without regard to case, and the line is
                      // split at its first = only, so the later ones stay in the address.
                      p.companyName = "s";
                      p.serverURL = "https://zt.example/login?a=b=c";
                  }},
        ParseCase{"ByteOrderMarkHidesTheFirstHeader", "bom.quorlin",
                  kBom + "[client]\nusername = zhang\n[controlplane]\nserver_url = https://zt\n",
                  [](auto& p) {
                      // The mark sticks to "[client]", so that line is no header and the user name
                      // after it belongs to no section and is dropped. The next header stands on a
                      // clean line and works, which is why the address is read.
                      p.companyName = "bom";
                      p.serverURL = "https://zt";
                  }},
        ParseCase{"KeysBeforeAnyHeaderAreIgnored", "pre.quorlin",
                  "username = zhang\nserver_url = https://zt\n[client]\nserial_number = SN-1\n",
                  [](auto& p) {
                      // The address is dropped too, although its key is known, because it does not
                      // stand under its section.
                      p.companyName = "pre";
                      p.serialNumber = "SN-1";
                  }},
        ParseCase{"UpperCaseExtensionIsKeptInTheCompany", "BRANCH.QUORLIN",
                  "[controlplane]\nserver_url = https://zt\n",
                  [](auto& p) {
                      // Only the lower-case extension is cut off, so here the whole file name is
                      // the company.
                      p.companyName = "BRANCH.QUORLIN";
                      p.serverURL = "https://zt";
                  }},
        ParseCase{"EmptyFile", "empty.quorlin", "", [](auto& p) { p.companyName = "empty"; }},
        ParseCase{"CrLfLineEnds", "crlf.quorlin",
                  "[client]\r\nusername = zhang\r\nname = 张三\r\n[controlplane]\r\n"
                  "server_url = https://zt\r\n",
                  [](auto& p) {
                      // The carriage return before each line feed is trimmed as white space;
                      // otherwise the user name would end in one.
                      p.companyName = "张三 专属网关";
                      p.targetName = "张三";
                      p.username = "zhang";
                      p.serverURL = "https://zt";
                  }},
        ParseCase{
            "BareCarriageReturnsMakeOneLine", "cr.quorlin",
            "[client]\nusername = zhang\rname = Li\r[controlplane]\rserver_url = https://zt\r",
            [](auto& p) {
                // Only a line feed ends a line, so all the text after "username =" is one value,
                // later header included. The inner carriage returns stay and the last one is
                // trimmed.
                p.companyName = "cr";
                p.username = "zhang\rname = Li\r[controlplane]\rserver_url = https://zt";
                p.targetName = p.username;
            }},
        ParseCase{"OnlyWholeLinesAreComments", "c.quorlin",
                  "# comment\n; comment\n[client]\n   # indented comment\n"
                  "username = zhang # kept\n",
                  [](auto& p) {
                      // A # or ; starts a comment only as the first visible character of a line;
                      // later in the line it belongs to the value.
                      p.companyName = "c";
                      p.username = "zhang # kept";
                      p.targetName = p.username;
                  }},
        ParseCase{"LastOccurrenceWinsAcrossKeysAndEmptyNameOverwrites", "o.quorlin",
                  "[client]\ncompany_name = A\ndepartment = B\nname = T\n[identity]\n"
                  "corp_name = C\ntarget_name = U\nname =\n",
                  [](auto& p) { p.companyName = "C"; }},
        ParseCase{"SectionNameIsNotTrimmed", "t.quorlin", "[ client ]\nusername = zhang\n",
                  [](auto& p) { p.companyName = "t"; }},
        ParseCase{"UnknownSectionsAndKeysAndLinesWithoutEquals", "u.quorlin",
                  "[other]\nusername = a\n[client]\nfoo = bar\nusername\nusername = \"q\"\n",
                  [](auto& p) {
                      // The unknown section, the unknown key and the bare "username" are skipped
                      // without an error, and quotes are kept as part of the value.
                      p.companyName = "u";
                      p.username = "\"q\"";
                      p.targetName = p.username;
                  }},
        ParseCase{"UnicodeWhiteSpaceIsTrimmed", "w.quorlin",
                  "\u3000[client]\u00A0\n\u2003username\t=\u00A0zhang\u202F\u0085\n"
                  "\u1680serial_number = SN\u2028\n",
                  [](auto& p) {
                      // Trimming applies to headers, keys and values alike, and covers white space
                      // beyond ASCII, such as the ideographic space U+3000 and the next-line
                      // character U+0085.
                      p.companyName = "w";
                      p.username = "zhang";
                      p.targetName = "zhang";
                      p.serialNumber = "SN";
                  }},
        // A lone continuation byte 0x85 is not NEL, and overlong forms of a space are no
        // spaces: malformed bytes stop the trimming.
        ParseCase{"MalformedUtf8IsNotWhiteSpace", "m.quorlin",
                  "[client]\nusername = zhang\x85\nserial_number = \xC0\xA0SN\xE0\x80\xA0\n"
                  "algorithm = sm2\xC2\n",
                  [](auto& p) {
                      p.companyName = "m";
                      p.username = "zhang\x85";
                      p.targetName = p.username;
                      p.serialNumber = "\xC0\xA0SN\xE0\x80\xA0";
                      // 0xC2 opens a two-byte character, but the line ends before the second byte,
                      // so it is kept as an ordinary byte.
                      p.algorithm = "sm2\xC2";
                  }},
        ParseCase{"DottedCapitalILowerCasesToI", "i.quorlin", "[İDENTITY]\nUSERNAME = zhang\n",
                  [](auto& p) {
                      p.companyName = "i";
                      p.username = "zhang";
                      p.targetName = "zhang";
                  }},
        ParseCase{"NonTextContentStillGivesARecord", "bin.quorlin",
                  bytes("\x00\xFF\xFE[client]\x00username=x"),
                  [](auto& p) { p.companyName = "bin"; }},
        ParseCase{"EveryKey", "full.quorlin",
                  "[client]\nname = 张三\ncompany_name = 某某科技\nusername = zhangsan\n"
                  "serial_number = QL-0001\nalgorithm = SM2\nexpires_at = 2027-12-31\n"
                  "device_exclusive = true\n[controlplane]\nserver_url = https://zt.example\n"
                  "[peer]\nendpoint = 203.0.113.9:51820\n",
                  [](auto& p) {
                      // An explicit company name wins over the one derived from the name, so no
                      // gateway suffix is added although a name is present.
                      p.companyName = "某某科技";
                      p.targetName = "张三";
                      p.username = "zhangsan";
                      p.serialNumber = "QL-0001";
                      p.algorithm = "SM2";
                      p.expiresAt = "2027-12-31";
                      p.deviceExclusive = true;
                      p.serverURL = "https://zt.example";
                      p.gatewayNode = "203.0.113.9:51820";
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileParseFailure, AnUnreadableFileGivesTheReadError) {
    TempDir dir;
    EXPECT_FALSE(parseQuorlinProfile(dir.file("missing.quorlin")).ok());
    // A folder exists and on Linux can even be opened, so the error appears only when it is read.
    // That case must fail as well, instead of passing for an empty profile.
    std::filesystem::create_directory(dir.file("folder.quorlin"));
    auto folder = parseQuorlinProfile(dir.file("folder.quorlin"));
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().message, "");
}

TEST(ProfileEncoding, KeysInFieldOrderAndEmptyListIsNull) {
    ProfileInfo p;
    p.id = "a.quorlin";
    p.deviceExclusive = true;
    Json encoded = encodeResult(p);
    std::vector<std::string> keys;
    for (const auto& [key, value] : encoded.items())
        keys.push_back(key);
    // A comparison in order, not as a set: a JSON type that sorts its keys would put algorithm
    // first and fail here.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "file_name", "file_path", "company_name",
                                              "target_name", "username", "serial_number",
                                              "algorithm", "server_url", "gateway_node",
                                              "expires_at", "is_active", "device_exclusive"}));
    // False is written out rather than left out, so a reader finds every key in each record.
    EXPECT_EQ(encoded["is_active"], false);
    EXPECT_EQ(encoded["device_exclusive"], true);

    // An empty list is encoded as null, not as [], so whoever reads the result must accept null
    // for no profiles.
    EXPECT_TRUE(encodeResult(std::vector<ProfileInfo>{}).is_null());
    // The same record twice gives two entries; encoding does not merge duplicates.
    Json list = encodeResult(std::vector<ProfileInfo>{p, p});
    ASSERT_TRUE(list.is_array());
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["id"], "a.quorlin");
}

}  // namespace
}  // namespace quorlin
