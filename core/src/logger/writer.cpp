/*
 * Runs the writer thread: it takes lines off the queue, appends them to buffered files and flushes
 * those at a fixed interval. `WriterState` keeps the open files in order of last use, closes the
 * stalest beyond the limit and rotates a file that has grown to its maximum. After the shutdown
 * request the loop drains the queue until it closes. Failed writes go to stderr and the loop
 * carries on. One thread owns all of this state, so it needs no lock.
 */
#include "core/src/logger/writer.hpp"

#include <algorithm>
#include <cstdio>
#include <list>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "core/src/error.hpp"

namespace vesk {
namespace {

// A log file with a buffer in front of it. `size_` counts the bytes on disk and those still
// buffered, so rotation need not wait for a flush. Copying is off, since two copies would write
// the same buffer and share a descriptor.
class OpenLogFile {
public:
    // Seeking to the end makes `size_` start at the length of an existing file, so what an earlier
    // run wrote counts towards rotation.
    OpenLogFile(Path path, std::size_t buffer_capacity)
        : path_(std::move(path)),
          file_(open_file(path_, O_WRONLY | O_APPEND | O_CREAT)),
          size_(std::max<off_t>(::lseek(file_.get(), 0, SEEK_END), 0)),
          capacity_(buffer_capacity) {}
    OpenLogFile(const OpenLogFile&) = delete;
    OpenLogFile& operator=(const OpenLogFile&) = delete;
    // Dropping a file from the list thus writes its last lines; a failure is swallowed, as a
    // destructor must not throw.
    ~OpenLogFile() { flush(); }

    const Path& path() const { return path_; }
    std::uint64_t size() const { return size_; }

    void append(std::string_view line) {
        // With capacity 10, 8 bytes buffered and a line of 4, the 8 are written out and the 4
        // buffered. A line of 10 or more bypasses the buffer, after the older bytes, so order is
        // kept.
        if (buffer_.size() + line.size() > capacity_) write_out();
        if (line.size() >= capacity_) {
            write_all(file_.get(), line);
        } else {
            buffer_ += line;
        }
        size_ += line.size();
    }

    void flush() {
        ignore_failure([&] { write_out(); });
    }

    void sync() {
        flush();
        ignore_failure([&] { sync_file(file_.get()); });
    }

private:
    /// Bytes that could not be written stay in the buffer for the next try.
    void write_out() {
        std::string_view rest = buffer_;
        const auto written = attempt([&] { write_remaining(file_.get(), rest); });
        // What `rest` no longer covers has been written: of 100 bytes with 40 left, the first 60
        // go. This precedes the throw, so a retry does not write them twice.
        buffer_.erase(0, buffer_.size() - rest.size());
        if (!written) throw std::runtime_error(written.error());
    }

    Path path_;
    FileDescriptor file_;
    std::uint64_t size_;
    std::size_t capacity_;
    std::string buffer_;
};

Path rotated_log_path(const Path& path, std::uint64_t n) {
    return fmt::format("{}.{}", path.native(), n);
}

// Shifts from the highest number down, so no rename overwrites a backup still to be moved. With 3
// backups, .3 is removed, .2 becomes .3, .1 becomes .2 and the file itself .1. Gaps in the
// numbering are ignored, but the last rename is checked.
void rotate(const Path& path, std::uint64_t max_backups) {
    if (max_backups == 0) return;
    std::error_code ignored;
    std::filesystem::remove(rotated_log_path(path, max_backups), ignored);
    for (auto n = max_backups - 1; n >= 1; --n) {
        std::filesystem::rename(rotated_log_path(path, n), rotated_log_path(path, n + 1), ignored);
    }
    if (path_exists(path)) check_os(std::rename(path.c_str(), rotated_log_path(path, 1).c_str()));
}

class WriterState {
public:
    explicit WriterState(const LoggerConfig& config) : config_(config) {}

    void write_log_line(const WriterRequest::Write& request) {
        auto& file = touch_open_log_file(request.path);
        file.append(request.line);
        if (file.size() < config_.max_file_size) return;
        // `touch_open_log_file` put this file in front. Closing it before the rename flushes its
        // buffer into the file about to become the backup, and the next line for the path opens a
        // new one. `file` dangles from here on.
        files_.pop_front();
        rotate(request.path, config_.max_backups);
    }

    void flush_all_log_files() { std::ranges::for_each(files_, &OpenLogFile::flush); }
    void sync_all_log_files() { std::ranges::for_each(files_, &OpenLogFile::sync); }

private:
    /// Brings the file to the front, opening it if need be.
    OpenLogFile& touch_open_log_file(const Path& path) {
        const auto found = std::ranges::find(files_, path, &OpenLogFile::path);
        if (found != files_.end()) {
            // Relinks the node, so the open file is neither moved nor reopened.
            files_.splice(files_.begin(), files_, found);
        } else {
            make_directories(path.parent_path());
            files_.emplace_front(path, config_.buffer_capacity);
            // The limit is at least 1, so the file just opened at the front is never the one
            // closed.
            if (files_.size() > std::max(config_.max_open_files, 1UL)) files_.pop_back();
        }
        return files_.front();
    }

    const LoggerConfig& config_;
    /// The most recently written first.
    std::list<OpenLogFile> files_;
};

// A failure costs a line and a message; an exception leaving the thread would end the process.
void write_or_report(WriterState& state, const WriterRequest::Write& request,
                     std::string_view failure) {
    const auto written = attempt([&] { state.write_log_line(request); });
    if (written) return;
    std::fputs(fmt::format("vesk-logger: {}: {}\n", failure, written.error()).c_str(), stderr);
}

}  // namespace

void logger_writer_loop(WriterQueue& queue, const LoggerConfig& config) {
    using Clock = std::chrono::steady_clock;
    // A longer wait would overflow the clock's arithmetic, and comes to the same as never.
    constexpr auto longest =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::years(100));
    // An interval of 0 would make the loop spin, so it is raised to 1 ms.
    const std::chrono::milliseconds interval(
        std::clamp<std::uint64_t>(config.flush_interval_ms, 1, longest.count()));
    WriterState state(config);

    // The deadline stays put while requests arrive, and it is checked after each write too, so a
    // steady stream of lines cannot put off the flush.
    for (auto next_flush = Clock::now() + interval;;) {
        if (const auto request = queue.pop(next_flush)) {
            const auto* write = std::get_if<WriterRequest::Write>(&request->value);
            if (write == nullptr) break;
            write_or_report(state, *write, "write failed");
        }
        if (Clock::now() >= next_flush) {
            state.flush_all_log_files();
            next_flush = Clock::now() + interval;
        }
    }

    // Loggers blocked on a full queue may still get lines in here; the loop ends when `drain_one`
    // closes the queue.
    while (const auto request = queue.drain_one()) {
        write_or_report(state, *request, "write failed during drain");
    }
    // Without a sync, destroying `state` still flushes the buffers.
    if (config.sync_on_close) state.sync_all_log_files();
}

}  // namespace vesk
