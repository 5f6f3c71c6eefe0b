#include "service/options.h"

#include <iostream>

#include "service/config_fields.h"
#include "service/endpoint.h"

namespace quorlin::service {

Result<ServiceOptions> parseServiceOptions(const std::vector<std::string>& args) {
    ServiceOptions options;
    options.address = defaultEndpointAddress();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> Result<std::string> {
            if (i + 1 >= args.size())
                return Error(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--socket" || arg == "--pipe" || arg == "--group" ||
                   arg == "--interface") {
            auto chosen = value();
            if (!chosen)
                return chosen.error();
            if (arg == "--group")
                options.group = *chosen;
            else if (arg == "--interface")
                options.interfaceName = *chosen;
            else
                options.address = *chosen;
        } else if (i == 0 && (arg == "install" || arg == "uninstall" || arg == "run")) {
            options.command = arg;
        } else {
            return Error("unknown argument " + arg);
        }
    }
    if (!isSafeInterfaceName(options.interfaceName))
        return Error("--interface: letters, digits, '-' and '_', at most 15");
    if (options.address.empty() || options.group.empty())
        return Error("--socket/--pipe and --group may not be empty");
    return options;
}

std::string serviceUsage() {
    return "usage: quorlin-service [install|uninstall|run] [--socket PATH | --pipe NAME]\n"
           "                       [--group NAME] [--interface NAME]\n"
           "Hosts the tunnel engine for the unprivileged client window.\n"
           "  --socket PATH     Linux: the Unix socket (default /run/quorlin/service.sock)\n"
           "  --pipe NAME       Windows: the named pipe (default \\\\.\\pipe\\quorlin-service)\n"
           "  --group NAME      Linux: the group whose members may use it (default quorlin)\n"
           "  --interface NAME  the adapter a crashed run may have left (default Quorlin)\n"
           "install/uninstall (Windows): register or remove the LocalSystem service.\n";
}

std::optional<int> exitBeforeServing(const Result<ServiceOptions>& options) {
    if (!options) {
        std::cerr << "quorlin-service: " << options.error().message << "\n" << serviceUsage();
        return 2;
    }
    if (options->help) {
        std::cout << serviceUsage();
        return 0;
    }
    return std::nullopt;
}

}  // namespace quorlin::service
