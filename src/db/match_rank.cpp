#include "db/match_rank.hpp"

#include <cmath>
#include <vector>

#include <sqlite3.h>

namespace vesk {
namespace {

/// FTS5's own ranking constants.
constexpr double k1 = 1.2;
constexpr double b = 0.75;

/// The rank that FTS5's `bm25()` gives a row, with the same arithmetic in the same order, but
/// with the number of rows that match each phrase given as arguments. `bm25()` counts those
/// itself in every statement, which costs a walk of every match; a search made of many statements
/// counts them once.
void rank_given_hits(const Fts5ExtensionApi* api, Fts5Context* match, sqlite3_context* result,
                     int argument_count, sqlite3_value** arguments) {
    const int phrases = api->xPhraseCount(match);
    if (argument_count != phrases) {
        sqlite3_result_error(result, "rank_given_hits takes one count of hits for each phrase", -1);
        return;
    }
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int instances = 0;
    int row_tokens = 0;
    int code = api->xRowCount(match, &rows);
    if (code == SQLITE_OK) code = api->xColumnTotalSize(match, -1, &tokens);
    if (code == SQLITE_OK) code = api->xInstCount(match, &instances);
    std::vector<double> frequency(static_cast<std::size_t>(phrases), 0.0);
    for (int i = 0; code == SQLITE_OK && i < instances; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        code = api->xInst(match, i, &phrase, &column, &offset);
        if (code == SQLITE_OK) frequency[static_cast<std::size_t>(phrase)] += 1.0;
    }
    if (code == SQLITE_OK) code = api->xColumnSize(match, -1, &row_tokens);
    if (code != SQLITE_OK) {
        sqlite3_result_error_code(result, code);
        return;
    }

    if (rows <= 0) rows = 1;
    const double average_tokens = static_cast<double>(tokens) / static_cast<double>(rows);
    const auto length = static_cast<double>(row_tokens);
    double score = 0.0;
    for (int i = 0; i < phrases; ++i) {
        const sqlite3_int64 hits = sqlite3_value_int64(arguments[i]);
        double idf =
            std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
        // Also when the hits were counted on a later state than this one, and exceed the rows.
        if (!(idf > 0.0)) idf = 1e-6;
        const double f = frequency[static_cast<std::size_t>(i)];
        score += idf * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / average_tokens)));
    }
    sqlite3_result_double(result, -1.0 * score);
}

fts5_api* fts5_of(sqlite3* connection) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

}  // namespace

void add_rank_given_hits(sqlite3* connection) {
    if (auto* api = fts5_of(connection)) {
        api->xCreateFunction(api, "rank_given_hits", nullptr, &rank_given_hits, nullptr);
    }
}

}  // namespace vesk
