#pragma once

struct sqlite3;

namespace vesk {

/// Adds the SQL function rank_given_hits(fts_table, hits...), which ranks a row of a full-text
/// match exactly as FTS5's bm25() does, given for each phrase the number of rows it matches.
void add_rank_given_hits(sqlite3* connection);

}  // namespace vesk
