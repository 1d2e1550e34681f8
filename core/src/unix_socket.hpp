#pragma once

#include <chrono>
#include <string>

#include "core/src/file.hpp"

namespace vesk {

using Deadline = std::chrono::steady_clock::time_point;

/// A listening stream socket with the largest backlog the system allows.
FileDescriptor listen_unix(const std::string& path);

FileDescriptor accept_connection(const FileDescriptor& listener);

/// Waits while the listener's backlog is full; at the deadline, throws `OsError` with EAGAIN.
FileDescriptor connect_unix(const std::string& path, Deadline deadline);

}  // namespace vesk
