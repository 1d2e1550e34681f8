/*
 * Asks a LiveKit server for the participants of a room and counts them. list_participants mints a
 * token, encodes the room's name as a protobuf request, posts it through libcurl and counts the
 * matching fields of the reply. The helpers throw on failure, and list_participants turns what
 * they throw into the error of its result. Each call sets up a transfer of its own and keeps
 * nothing for the next.
 */
#include "livekit/room_service.hpp"

#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>
#include <protozero/pbf_reader.hpp>
#include <protozero/pbf_writer.hpp>

#include "core/src/error.hpp"
#include "core/src/result.hpp"
#include "livekit/token.hpp"

namespace vesk {
namespace {

constexpr const char* list_participants_path = "/twirp/livekit.RoomService/ListParticipants";
constexpr protozero::pbf_tag_type room_field = 1;
constexpr protozero::pbf_tag_type participant_field = 1;

// One deleter for the libcurl handle types: overload resolution picks the matching cleanup call,
// so Owned works for each of them.
struct Release {
    void operator()(CURL* transfer) const { curl_easy_cleanup(transfer); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

template <class T>
using Owned = std::unique_ptr<T, Release>;

void check(CURLcode code) {
    if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
}

void check(CURLUcode code) {
    if (code != CURLUE_OK) throw std::runtime_error(curl_url_strerror(code));
}

/// The call's path below the base URL's own, as a server behind a path prefix expects.
std::string service_path(CURLU* url) {
    char* path = nullptr;
    check(curl_url_get(url, CURLUPART_PATH, &path, 0));
    // libcurl allocates the path, and it must be released with curl_free.
    const std::unique_ptr<char, decltype(&curl_free)> owned(path, &curl_free);
    // A base path of "/lk/" is cut to "/lk", and a bare "/" to nothing, so the joined path never
    // has a doubled slash at the seam.
    std::string_view prefix(path);
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    return fmt::format("{}{}", prefix, list_participants_path);
}

// libcurl's write callback. An exception must not pass through libcurl's C frames, so a failed
// append is caught here and reported as 0 bytes taken, which makes the transfer fail.
std::size_t append_to_reply(char* bytes, std::size_t /*one*/, std::size_t count, void* reply) {
    const auto appended = attempt([&] { static_cast<std::string*>(reply)->append(bytes, count); });
    return appended ? count : 0;
}

std::string post(const RoomServiceClient& client, const std::string& token,
                 const std::string& body) {
    const Owned<CURLU> url(curl_url());
    check(curl_url_set(url.get(), CURLUPART_URL, client.base_url.c_str(), 0));
    check(curl_url_set(url.get(), CURLUPART_PATH, service_path(url.get()).c_str(), 0));

    const Owned<curl_slist> headers(
        curl_slist_append(nullptr, "Content-Type: application/protobuf"));
    curl_slist_append(headers.get(), ("Authorization: Bearer " + token).c_str());

    // By default libcurl verifies the certificate and the host name, and follows no redirect.
    std::string reply;
    // Declared after the URL, the headers and the reply, so it is destroyed before them: libcurl
    // keeps pointers to these and to the body, not copies.
    const Owned<CURL> transfer(curl_easy_init());
    // curl_easy_setopt is variadic and reads numbers as long, which is why the values below are
    // given that type. CURLOPT_NOSIGNAL keeps timeouts from using signals, which do not mix with
    // threads.
    const auto set = [&](CURLoption option, auto value) {
        check(curl_easy_setopt(transfer.get(), option, value));
    };
    set(CURLOPT_CURLU, url.get());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_POSTFIELDS, body.data());
    set(CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    set(CURLOPT_WRITEFUNCTION, &append_to_reply);
    set(CURLOPT_WRITEDATA, &reply);
    set(CURLOPT_TIMEOUT_MS, client.timeout.count());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
    if (client.trusted_roots_file) set(CURLOPT_CAINFO, client.trusted_roots_file->c_str());
    check(curl_easy_perform(transfer.get()));

    long status = 0;
    check(curl_easy_getinfo(transfer.get(), CURLINFO_RESPONSE_CODE, &status));
    // To libcurl a transfer that ends with an HTTP error has succeeded, so the status is checked
    // here. A redirect ends here too.
    if (status != 200) throw std::runtime_error(fmt::format("HTTP status {}", status));
    return reply;
}

// Steps over the top-level fields without decoding a participant. The skip in the loop's header
// also runs after `continue`, and protozero throws when a field runs past the end. An empty reply
// counts 0.
std::size_t count_participants(const std::string& reply) {
    std::size_t count = 0;
    for (protozero::pbf_reader reader(reply); reader.next(); reader.skip()) {
        if (reader.tag() != participant_field) continue;
        if (!reader.has_wire_type(protozero::pbf_wire_type::length_delimited)) {
            throw std::runtime_error("a participant is not a message");
        }
        ++count;
    }
    return count;
}

}  // namespace

std::optional<std::string> room_service_url(std::string_view websocket_url) {
    if (!websocket_url.starts_with("ws://") && !websocket_url.starts_with("wss://")) {
        return std::nullopt;
    }
    return fmt::format("http{}", websocket_url.substr(2));
}

std::expected<std::size_t, std::string> RoomServiceClient::list_participants(
    std::string_view room) const {
    const auto token = TRY(mint_room_admin_token(config, room));
    std::string request;
    protozero::pbf_writer(request).add_string(room_field, room.data(), room.size());

    const auto reply = TRY(attempt([&] { return post(*this, token, request); }));
    return attempt(
        [&] { return with_context("malformed reply", [&] { return count_participants(reply); }); });
}

}  // namespace vesk
