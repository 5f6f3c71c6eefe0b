#pragma once
// Enterprise profiles: small INI-like `.quorlin` files that name the control server and the
// user. The client only ever reads them (and copies them whole, see profile_store.h).

#include <string>
#include <string_view>

#include "app/json.h"
#include "platform/result.h"

namespace quorlin {

inline constexpr const char* kProfileExtension = ".quorlin";

// One profile as read from its file. Crosses to the page as an object with the JSON keys in
// field order (see encodeResult).
struct ProfileInfo {
    std::string id;                // "id": the file's name, extension included, case as on disk
    std::string fileName;          // "file_name": the same name
    std::string filePath;          // "file_path": the path it was read from, as given
    std::string companyName;       // "company_name"
    std::string targetName;        // "target_name"
    std::string username;          // "username"
    std::string serialNumber;      // "serial_number"
    std::string algorithm;         // "algorithm"
    std::string serverURL;         // "server_url"
    std::string gatewayNode;       // "gateway_node"
    std::string expiresAt;         // "expires_at", as written (not a date)
    bool isActive = false;         // "is_active": set by listings, never by the parser
    bool deviceExclusive = false;  // "device_exclusive"

    bool operator==(const ProfileInfo&) const = default;
};

Json encodeResult(const ProfileInfo& profile);

// Reads the file at `path` whole and fills a record from it. The only failure is the read
// error; any readable content (empty, another format, binary) gives a record, completed by
// the fallbacks for the company and target names. Keeps no state.
//
// Syntax: UTF-8 lines split at line feeds, each trimmed of Unicode white space (a byte-order
// mark is not white space and stays in the first line); empty, "#" and ";" lines are
// comments; "[name]" opens a section (lower-cased, not trimmed); other lines are key=value,
// split at the first "=". Keys before the first section are ignored.
Result<ProfileInfo> parseQuorlinProfile(const std::string& path);

// The record parseQuorlinProfile makes of `text`, as if it had been read from `path`.
ProfileInfo profileFromText(const std::string& path, std::string_view text);

}  // namespace quorlin
