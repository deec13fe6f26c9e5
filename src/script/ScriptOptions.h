#pragma once

// Options that make a script ready to run on the target server as it stands: identity
// values allowed, safe to run twice, insert-or-update, multi-row inserts, go lines and one
// transaction. All are off by default, and then every line is exactly the plain one.

namespace sqlext {

// SQL Server takes at most this many rows in one VALUES list (error 10738 beyond).
inline constexpr int kMaxBatchRows = 1000;

struct ScriptOptions
{
    bool identityInsert = false; // inserts with identity values between set identity_insert
    bool rerunnable = false;     // every line checks before it acts
    bool upsert = false;         // insert lines become update-else-insert lines
    int batchRows = 1;           // rows per insert statement, 1 to kMaxBatchRows
    int goEvery = 0;             // a go line after this many statements; 0: none
    bool transaction = false;    // xact_abort on, one transaction around everything

    bool operator==(const ScriptOptions &) const = default;
};

} // namespace sqlext
