// SELECT statements.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

namespace demo {

// ---- SELECT -------------------------------------------------------------------------

void SessionImpl::runSelect(const Statement &st, ResultSink &sink)
{
    Translation tr;
    SelectSql q = translateSelect(*st.select, nullptr, tr, false);
    Stmt stmt(m_db, q.sql);
    stmt.bindAll(tr.binds);
    std::vector<ColumnMeta> metas;
    metas.reserve(q.cols.size());
    for (const auto &c : q.cols)
        metas.push_back(c.meta);
    sink.columns(metas);
    if (m_fmtOnly) {
        sink.done(0, false, false);
        return;
    }
    // Stored columns other than sql_variant need no conversion: their rows go to the sink as
    // SQLite holds them, without a copy.
    const bool asStored = std::all_of(q.cols.begin(), q.cols.end(), [](const auto &c) {
        return c.storage && c.meta.type.id != TypeId::SqlVariant;
    });
    std::vector<Value> row(asStored ? 0 : q.cols.size());
    std::vector<ValueView> view(asStored ? q.cols.size() : 0);
    uint64_t count = 0;
    for (;;) {
        // Polling costs a system call. The wire also reads the client each time it sends
        // (every few hundred rows), so every 1024 rows is often enough to stop promptly.
        if ((count & 1023) == 0 && sink.cancelled()) {
            m_cancelled = true;
            return;
        }
        int rc = stmt.stepRaw();
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            throwPendingError();
            std::string msg = sqlite3_errmsg(m_db);
            if (msg.find("integer overflow") != std::string::npos)
                throw SqlError(8115, 16,
                               "Arithmetic overflow error converting expression to data type "
                               "bigint.");
            throw SqlError(50000, 16, "Storage error: " + msg);
        }
        if (asStored) {
            stmt.readViews(view);
            ++count;
            if (!sink.rowView(view)) {
                m_cancelled = true;
                return;
            }
            continue;
        }
        // Each value is read over the last row's, reusing its text's capacity.
        for (size_t i = 0; i < q.cols.size(); ++i) {
            stmt.readValue(int(i), row[i]);
            if (q.cols[i].storage)
                fromStorageInPlace(row[i], q.cols[i].meta.type);
            else
                row[i] = fromNative(row[i], q.cols[i].meta.type);
        }
        ++count;
        if (!sink.row(row)) {
            m_cancelled = true;
            return;
        }
    }
    m_lastRowCount = int64_t(count);
    sink.done(count, !m_noCount, false);
}

} // namespace demo
