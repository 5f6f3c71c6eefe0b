#pragma once
// A process runner that records every command line and answers each from a table set by the
// test: a command line not listed exits with status 1 and no output.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"

namespace quorlin::test {

class RecordingProcesses final : public ProcessRunner {
  public:
    // The outcome for each whole command line, its words joined by single spaces.
    std::map<std::string, ProcessOutcome> answers;

    std::vector<std::string> commands() const {
        std::lock_guard lock(mu_);
        return commands_;
    }

    Result<ProcessOutcome> run(const std::vector<std::string>& argv, bool) override {
        std::string line = joined(argv);
        std::lock_guard lock(mu_);
        commands_.push_back(line);
        auto found = answers.find(line);
        if (found == answers.end())
            return ProcessOutcome{1, ""};
        return found->second;
    }
    Result<void> start(const std::vector<std::string>& argv) override {
        std::lock_guard lock(mu_);
        commands_.push_back(joined(argv));
        return {};
    }

  private:
    static std::string joined(const std::vector<std::string>& argv) {
        std::string line;
        for (const auto& word : argv)
            line += (line.empty() ? "" : " ") + word;
        return line;
    }

    mutable std::mutex mu_;
    std::vector<std::string> commands_;  // guarded by mu_
};

}  // namespace quorlin::test
