#pragma once
// The operating system and processor architecture this build is for, in the short lower-case
// forms shown to users and the control server ("linux", "windows"; "amd64", "arm64").

namespace quorlin {

const char* buildOsName();
const char* buildArchName();

}  // namespace quorlin
