#pragma once
// Runs a program as a user would, without a shell: the arguments reach it as
// given (spaces, quotes and all), standard input is /dev/null, and standard
// output and error are captured. POSIX only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ReadFile.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace kq308::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not be started or did not exit
    std::string out, err;
};

// Changes to the environment: a name with a value sets it, with none removes it.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvironmentChanges& changes = {}) {
    TempDir dir;
    const std::string out = dir.File("stdout");
    const std::string err = dir.File("stderr");

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool changed = false;
        for (const auto& change : changes) changed |= entry.rfind(change.first + "=", 0) == 0;
        if (!changed) environment.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) environment.push_back(name + "=" + *value);

    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    ProcessResult result;
    if (spawned != 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
}

}  // namespace kq308::test
