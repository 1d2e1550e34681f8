#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/src/file.hpp"

// Asio's types for both sockets, on the concrete executor: the type-erased one is markedly slower.
namespace vesk {

namespace asio = boost::asio;

using Executor = asio::io_context::executor_type;
using Protocol = asio::local::stream_protocol;
using Socket = asio::basic_stream_socket<Protocol, Executor>;
using ErrorCode = boost::system::error_code;

template <class T = void>
using Task = asio::awaitable<T, Executor>;
inline constexpr asio::use_awaitable_t<Executor> use_task;

/// How long accepting pauses after a failure, such as running out of file descriptors.
inline constexpr std::chrono::milliseconds accept_retry_delay{100};

/// Hands a descriptor over to an Asio socket or acceptor.
template <class Object>
Object adopt(asio::io_context& loop, FileDescriptor fd) {
    Object object(loop, Protocol{}, fd.get());
    fd.release();
    return object;
}

}  // namespace vesk
