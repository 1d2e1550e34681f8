/*
 * Gives tests a polling wait, temporary files and a child process with captured output. Process
 * forks, points the child's output at two files and executes the command in its own process group.
 * Its later calls all go through reap, which records the exit status once.
 */
#include "tests/harness/process.hpp"

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {
namespace {

// The pointers refer into `texts`, which must outlive them unchanged. The closing null marks the
// end for exec.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void write_file(const Path& path, std::string_view bytes) {
    make_directories(path.parent_path());
    write_all(open_file(path, O_WRONLY | O_CREAT | O_TRUNC).get(), bytes);
}

TempDir::TempDir() {
    // Short, because the path of a socket inside must fit into 107 bytes.
    std::string pattern = "/tmp/palisk-XXXXXX";
    // mkdtemp fills in the X's in place, so `pattern` then holds the real name.
    check_os(::mkdtemp(pattern.data()) == nullptr ? -1 : 0);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Process::Process(const Arguments& command, const Environment& environment, const Path& directory)
    : out_path_(directory / "stdout"), err_path_(directory / "stderr") {
    auto words = command;
    Arguments variables;
    for (const auto& [name, value] : environment) {
        variables.push_back(fmt::format("{}={}", name, value));
    }
    // Built before the fork, because the child of a threaded process should not allocate memory.
    const auto argv = c_strings(words);
    const auto envp = c_strings(variables);
    const auto out = open_file(out_path_, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND);
    const auto err = open_file(err_path_, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND);

    // Both sides call setpgid, so the group exists whichever of them runs first.
    pid_ = ::fork();
    check_os(pid_);
    ::setpgid(pid_, pid_);
    if (pid_ != 0) return;

    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // With this, a limit on file size fails a write the way a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ignored signals stay ignored across exec, so the default is restored explicitly.
    std::signal(SIGPIPE, SIG_DFL);
    ::dup2(out.get(), STDOUT_FILENO);
    ::dup2(err.get(), STDERR_FILENO);
    if (::chdir(directory.c_str()) == 0) ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

void Process::reap(int options) {
    int status = 0;
    // Once reaped, the pid may belong to another process, so it is not waited for again.
    if (status_ || ::waitpid(pid_, &status, options) != pid_) return;
    // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Process::is_running() {
    reap(WNOHANG);
    return !status_;
}

int Process::wait() {
    reap(0);
    return status_.value_or(-1);
}

void Process::kill() {
    if (!status_) ::kill(-pid_, SIGKILL);
    reap(0);
}

double Process::memory_mib(std::string_view name) const {
    const auto status = read_file(fmt::format("/proc/{}/status", pid_));
    // Skips the name and its colon; a figure of 20480 kB gives 20.
    return std::stod(status.substr(status.find(name) + name.size() + 1)) / 1024;
}

}  // namespace vesk::test
