#include "core/src/unix_socket.hpp"

#include <algorithm>
#include <stdexcept>

#include <sys/socket.h>
#include <sys/un.h>

namespace vesk {
namespace {

sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{.sun_family = AF_UNIX};
    if (path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("path must be shorter than SUN_LEN");
    }
    std::ranges::copy(path, address.sun_path);
    return address;
}

FileDescriptor stream_socket() {
    return FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

}  // namespace

FileDescriptor listen_unix(const std::string& path) {
    const auto address = address_of(path);
    auto socket = stream_socket();
    check_os(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
    check_os(::listen(socket.get(), -1));
    return socket;
}

FileDescriptor accept_connection(const FileDescriptor& listener) {
    return FileDescriptor(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

FileDescriptor connect_unix(const std::string& path, Deadline deadline) {
    using namespace std::chrono;
    const auto address = address_of(path);
    auto socket = stream_socket();

    // A time-out of zero would mean none.
    const auto left = std::max(ceil<microseconds>(deadline - steady_clock::now()), 1us).count();
    const timeval timeout{.tv_sec = left / 1'000'000, .tv_usec = left % 1'000'000};
    check_os(::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout));
    check_os(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
    return socket;
}

}  // namespace vesk
