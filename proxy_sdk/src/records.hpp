/*
 * Defines the records that the proxy's replies are made of, and the layout_of helper with which
 * the inputs and outputs build their layouts too. Each record lists its members twice, once as
 * declarations and once as Fields, and the Field's string is the key in the JSON. The two lists
 * have to be kept in step by hand.
 */
#pragma once

#include "core/src/record.hpp"

// The proxy's own view of its users, roles, groups and audit log. The service never stores these.
namespace vesk_proxy_sdk {

using vesk::Field;

// The one place where this client chooses its strictness: switching it here would change every
// record, input and output at once. The server's own parameter types don't pass through it and
// choose strict.
constexpr auto layout_of(std::string_view name, auto... fields) {
    return vesk::Layout{name, vesk::Strictness::tolerant, fields...};
}

struct User {
    // Handed on as the text that was received; nothing here parses it as a time.
    std::string created_at;
    std::string display_name;
    std::int64_t id;
    bool is_admin;
    std::string notes;
    std::string username;

    static constexpr auto layout() {
        return layout_of("User", Field{"created_at", &User::created_at},
                         Field{"display_name", &User::display_name}, Field{"id", &User::id},
                         Field{"is_admin", &User::is_admin}, Field{"notes", &User::notes},
                         Field{"username", &User::username});
    }
};

struct Role {
    std::string created_at;
    std::string description;
    std::int64_t id;
    std::string name;

    static constexpr auto layout() {
        return layout_of("Role", Field{"created_at", &Role::created_at},
                         Field{"description", &Role::description}, Field{"id", &Role::id},
                         Field{"name", &Role::name});
    }
};

// Has the same members as Role but stays a separate type, so a role can't be passed where a group
// is expected.
struct Group {
    std::string created_at;
    std::string description;
    std::int64_t id;
    std::string name;

    static constexpr auto layout() {
        return layout_of("Group", Field{"created_at", &Group::created_at},
                         Field{"description", &Group::description}, Field{"id", &Group::id},
                         Field{"name", &Group::name});
    }
};

struct AuditEntry {
    std::string action;
    std::string actor;
    std::string created_at;
    std::string detail;
    std::int64_t id;
    // The only member of these records that may be absent, so test it before reading it, even when
    // target_type is filled.
    std::optional<std::int64_t> target_id;
    std::string target_type;

    static constexpr auto layout() {
        return layout_of(
            "AuditEntry", Field{"action", &AuditEntry::action}, Field{"actor", &AuditEntry::actor},
            Field{"created_at", &AuditEntry::created_at}, Field{"detail", &AuditEntry::detail},
            Field{"id", &AuditEntry::id}, Field{"target_id", &AuditEntry::target_id},
            Field{"target_type", &AuditEntry::target_type});
    }
};

}  // namespace vesk_proxy_sdk
