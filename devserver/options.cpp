/*
 * Turns the argument list into a CommandLine in one pass from left to right, without opening files
 * or touching the network. Each value is checked as it is met, and the first bad one ends the
 * parse with an Error whose text is ready to print. Options that are not given keep the defaults
 * of CommandLine. Numbers are checked for digits and length before conversion, so the conversions
 * cannot throw.
 */
#include "devserver/options.h"

namespace quorlin::devserver {

Result<std::pair<std::string, uint16_t>> parseListenAddress(const std::string& text) {
    // The last colon separates the port, so the colons of an IPv6 address stay in the host:
    // "[::1]:8080" splits into "[::1]" and "8080". A leading colon would leave the host empty and
    // is refused.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return Error("--listen wants ADDR:PORT, for example 127.0.0.1:8080, not \"" + text + "\"");
    }
    std::string host = text.substr(0, colon);
    std::string digits = text.substr(colon + 1);
    // Removes the brackets, turning "[::1]" into "::1". Whether the host is a valid address is not
    // checked here.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Five digits are enough for 65535 and always fit an unsigned long; "70000" passes this test
    // and fails the range check below.
    bool numeric = !digits.empty() && digits.size() <= 5 &&
                   digits.find_first_not_of("0123456789") == std::string::npos;
    if (!numeric || std::stoul(digits) > 65535) {
        return Error("--listen: \"" + digits + "\" is not a port number from 0 to 65535");
    }
    return std::pair{host, static_cast<uint16_t>(std::stoul(digits))};
}

// A repeated option overrides the earlier one, and so do the options that choose a command:
// "--help --hash-password" selects hashPassword. Parsing goes on after --help, so an unknown
// option behind it is still an error.
Result<CommandLine> parseCommandLine(const std::vector<std::string>& args) {
    CommandLine out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument and advances i, so the loop does not read the value as an
        // option. Whatever follows is accepted, even text that starts with dashes. `arg` still
        // refers to the option itself after the step.
        auto value = [&](const char* option) -> Result<std::string> {
            if (i + 1 >= args.size())
                return Error(std::string(option) + " needs a value");
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            out.command = Command::help;
        } else if (arg == "--print-default-seed") {
            out.command = Command::printDefaultSeed;
        } else if (arg == "--hash-password") {
            out.command = Command::hashPassword;
        } else if (arg == "--verbose") {
            out.verbosity = Verbosity::verbose;
        } else if (arg == "--quiet") {
            out.verbosity = Verbosity::quiet;
        } else if (arg == "--listen" || arg == "--seed" || arg == "--tun" || arg == "--threads") {
            auto v = value(arg.c_str());
            if (!v)
                return v.error();
            if (arg == "--listen") {
                auto listen = parseListenAddress(*v);
                if (!listen)
                    return listen.error();
                std::tie(out.address, out.port) = *listen;
            } else if (arg == "--seed") {
                out.seedFile = *v;
            } else if (arg == "--threads") {
                // Two digits cover the limit of 64. Anything else becomes 0 and falls into the
                // same range error, so "abc", "0", "65" and "064" are refused alike. CommandLine
                // can therefore use 0 to mean that the option was absent.
                bool numeric = !v->empty() && v->size() <= 2 &&
                               v->find_first_not_of("0123456789") == std::string::npos;
                int count = numeric ? std::stoi(*v) : 0;
                if (count < 1 || count > kMaxServerThreads) {
                    return Error("--threads: \"" + *v + "\" is not a number from 1 to " +
                                 std::to_string(kMaxServerThreads));
                }
                out.threads = count;
            } else {
                // Only --tun is left of the four options that take a value; a fifth one would need
                // its own branch above this.
                out.tunName = *v;
            }
        } else {
            return Error("unknown option \"" + arg + "\" (see --help)");
        }
    }
    return out;
}

std::string usageText() {
    // The defaults and limits in this text are typed by hand, so a change to the default address
    // or port, kServerThreads or kMaxServerThreads has to be repeated here.
    return R"(Usage: quorlin-devserver [options]

The reference control server of the Quorlin client, for development, demos and end-to-end
tests. It serves the client API under /api/v1/client/ (sign-in, MFA, gateways, resources,
admission, heartbeat, disconnect, flow reports) and the WebSocket data channel
/api/v1/client/tunnel-ws, plus an admin interface under /admin/ for loopback tools.

Options:
  --listen ADDR:PORT    address to serve on (default 127.0.0.1:8080; port 0 = any free port;
                        IPv6 as [::1]:8080)
  --seed FILE           seed data as JSON (default: the built-in seed below)
  --tun NAME            relay tunnel traffic through a TUN device NAME of the server's own, which
                        gets the gateway address (10.8.0.1/16 by default); needs root or
                        CAP_NET_ADMIN. Without it the gateway address answers pings itself and
                        packets travel only between connected clients.
  --threads N           threads serving connections (1 to 64, default 2); one thread keeps a
                        busy data channel and the TUN device from handing every packet across
  --verbose             log every request (path only) and every dropped packet
  --quiet               log only start-up, failures and admin actions
  --print-default-seed  print the built-in seed (a starting point for --seed) and exit
  --hash-password       read a password from standard input, print its stored form for
                        "password_hash" in a seed file, and exit
  --help                this text

Built-in accounts (user name / employee number / password):
  demouser    E-10088  demo123456   plain sign-in
  newhire     E-10001  Init@123456  must change the initial password first
  enroluser   E-10002  demo123456   must enrol an authenticator (QR code and secret given)
  mfauser     E-10003  demo123456   has an authenticator, secret JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP
  blockeduser E-10004  demo123456   blocked: refused with a message containing "阻断"
Changes (new passwords, enrolled authenticators, blocks) live until the server stops.

Admin interface (loopback peers only; requests carrying an Origin header are refused):
  GET  /admin/devices             POST /admin/block   {"device_uuid"|"vip"|"mac": "..."}
  GET  /admin/heartbeats          POST /admin/unblock {"device_uuid"|"vip"|"mac": "..."}
  GET  /admin/flows               POST /admin/heartbeats/stop    POST /admin/heartbeats/resume
  GET  /admin/disconnects         POST /admin/channels/drop {"mode": "close"|"reset"}
  GET  /admin/channels

Exit status: 0 after SIGINT/SIGTERM, 1 when it cannot start (address in use, bad seed file,
TUN device not available), 2 for a bad command line.
)";
}

}  // namespace quorlin::devserver
