#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/src/file.hpp"

namespace vesk::test {

using namespace std::chrono_literals;

/// Polls until `condition` holds. False when it still does not after `patience`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience = 20s);

/// Creates the file with its directories.
void write_file(const Path& path, std::string_view bytes);

/// A fresh directory that is removed with all it holds.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const Path& path() const { return path_; }
    Path operator/(const Path& name) const { return path_ / name; }

private:
    Path path_;
};

using Arguments = std::vector<std::string>;
using Environment = std::map<std::string, std::string>;

/// A child process, killed when this ends. Its output goes to files in `directory`.
class Process {
public:
    Process(const Arguments& command, const Environment& environment, const Path& directory);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { kill(); }

    pid_t pid() const { return pid_; }
    bool is_running();
    /// The exit status, or 128 and the number of the signal that ended it.
    int wait();
    /// Kills the process with all it has started.
    void kill();

    std::string out() const { return read_file(out_path_); }
    std::string err() const { return read_file(err_path_); }

    /// A figure from /proc, such as "VmRSS".
    double memory_mib(std::string_view name) const;

private:
    void reap(int options);

    Path out_path_;
    Path err_path_;
    pid_t pid_;
    std::optional<int> status_;
};

}  // namespace vesk::test
