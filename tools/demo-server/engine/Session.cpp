// A session: its connection, its catalogue look-ups, USE and SET.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

namespace demo {

namespace {

struct LanguageInfo
{
    const char *name;
    const char *alias;
    DateOrder order;
};

const LanguageInfo kLanguages[] = {
    {"us_english", "English", DateOrder::MDY},
    {"british", "British English", DateOrder::DMY},
    {"Deutsch", "German", DateOrder::DMY},
    {"Français", "French", DateOrder::DMY},
    {"Español", "Spanish", DateOrder::DMY},
    {"Italiano", "Italian", DateOrder::DMY},
    {"Nederlands", "Dutch", DateOrder::DMY},
    {"Português", "Portuguese", DateOrder::DMY},
    {"polski", "Polish", DateOrder::DMY},
    {"русский", "Russian", DateOrder::DMY},
    {"简体中文", "Simplified Chinese", DateOrder::YMD},
    {"繁體中文", "Traditional Chinese", DateOrder::YMD},
    {"日本語", "Japanese", DateOrder::YMD},
    {"한국어", "Korean", DateOrder::YMD},
    {"svenska", "Swedish", DateOrder::YMD},
    {"magyar", "Hungarian", DateOrder::YMD},
    {"Dansk", "Danish", DateOrder::DMY},
    {"Norsk", "Norwegian", DateOrder::DMY},
    {"Suomi", "Finnish", DateOrder::DMY},
    {"čeština", "Czech", DateOrder::DMY},
    {"Türkçe", "Turkish", DateOrder::DMY},
};

} // namespace

bool CaseLess::operator()(const std::string &a, const std::string &b) const
{
    return upperCase(a) < upperCase(b);
}

// ---- session ------------------------------------------------------------------------

SessionImpl::SessionImpl(EngineState &engine, int dbid, const std::string &dbName)
    : m_engine(engine)
    , m_dbid(dbid)
    , m_dbName(dbName)
{
    m_db = openConnection(engine.path);
    registerSessionFunctions(m_db, this);
}

SessionImpl::~SessionImpl()
{
    if (m_writeTxnOpen)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SessionImpl::endTransaction(bool outermost)
{
    if (m_tranCount > 0)
        --m_tranCount;
    if (outermost) {
        m_tranCount = 0;
        if (m_writeTxnOpen)
            execSql(m_db, "COMMIT");
        m_writeTxnOpen = false;
    }
}

void SessionImpl::rollback()
{
    m_tranCount = 0;
    if (m_writeTxnOpen)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_writeTxnOpen = false;
}

std::optional<int> SessionImpl::dbidOf(const std::string &name)
{
    Stmt st(m_db, "SELECT dbid FROM meta_db WHERE name = ?1 COLLATE TSQL");
    st.bindText(1, name);
    if (!st.step())
        return std::nullopt;
    return int(st.intAt(0));
}

std::optional<int> SessionImpl::schemaIdOf(int dbid, const std::string &name)
{
    Stmt st(m_db, "SELECT schema_id FROM meta_schema WHERE dbid = ?1 AND name = ?2 COLLATE TSQL");
    st.bindInt(1, dbid);
    st.bindText(2, name);
    if (!st.step())
        return std::nullopt;
    return int(st.intAt(0));
}

std::optional<int64_t> SessionImpl::objectIdOf(const std::string &text, const std::string &type)
{
    ObjectName n;
    if (!parseObjectName(text, n))
        return std::nullopt;
    int dbid = m_dbid;
    if (!n.db.empty()) {
        auto d = dbidOf(n.db);
        if (!d)
            return std::nullopt;
        dbid = *d;
    }
    auto schema = schemaIdOf(dbid, n.schema.empty() ? "dbo" : n.schema);
    if (!schema)
        return std::nullopt;
    Stmt st(m_db, "SELECT object_id, type FROM meta_obj WHERE dbid = ?1 AND schema_id = ?2 "
                  "AND name = ?3 COLLATE TSQL");
    st.bindInt(1, dbid);
    st.bindInt(2, *schema);
    st.bindText(3, n.name);
    while (st.step()) {
        std::string t = st.textAt(1);
        std::string want = type;
        while (!want.empty() && want.back() == ' ')
            want.pop_back();
        if (want.empty() || equalsNoCase(want, t))
            return st.intAt(0);
    }
    return std::nullopt;
}

std::optional<TableInfo> SessionImpl::loadTable(const ObjectName &n)
{
    TableInfo t;
    t.dbid = m_dbid;
    t.dbName = m_dbName;
    if (!n.db.empty()) {
        auto d = dbidOf(n.db);
        if (!d)
            return std::nullopt;
        t.dbid = *d;
        Stmt st(m_db, "SELECT name FROM meta_db WHERE dbid = ?1");
        st.bindInt(1, t.dbid);
        st.step();
        t.dbName = st.textAt(0);
    }
    t.schemaName = n.schema.empty() ? "dbo" : n.schema;
    auto schema = schemaIdOf(t.dbid, t.schemaName);
    if (!schema)
        return std::nullopt;
    {
        Stmt st(m_db, "SELECT s.name FROM meta_schema s WHERE s.dbid = ?1 AND s.schema_id = ?2");
        st.bindInt(1, t.dbid);
        st.bindInt(2, *schema);
        st.step();
        t.schemaName = st.textAt(0);
    }
    {
        Stmt st(m_db, "SELECT object_id, name, genrows FROM meta_obj WHERE dbid = ?1 AND "
                      "schema_id = ?2 AND name = ?3 COLLATE TSQL AND type = 'U'");
        st.bindInt(1, t.dbid);
        st.bindInt(2, *schema);
        st.bindText(3, n.name);
        if (!st.step())
            return std::nullopt;
        t.objectId = st.intAt(0);
        t.name = st.textAt(1);
        t.genRows = st.isNull(2) ? -1 : st.intAt(2);
    }
    {
        Stmt st(m_db, "SELECT column_id, name, tid, len, prec, scale, is_sysname, nullable, "
                      "ident, seed, incr, lastval, computed, dflt FROM meta_col "
                      "WHERE object_id = ?1 ORDER BY column_id");
        st.bindInt(1, t.objectId);
        while (st.step()) {
            ColInfo c;
            c.id = int(st.intAt(0));
            c.name = st.textAt(1);
            c.type = ColumnType{TypeId(st.intAt(2)), int32_t(st.intAt(3)), uint8_t(st.intAt(4)),
                                uint8_t(st.intAt(5))};
            c.sysname = st.intAt(6) != 0;
            c.nullable = st.intAt(7) != 0;
            c.identity = st.intAt(8) != 0;
            c.seed = st.intAt(9);
            c.increment = st.intAt(10);
            if (!st.isNull(11))
                c.last = st.intAt(11);
            c.computed = st.textAt(12);
            c.dflt = st.textAt(13);
            t.cols.push_back(c);
        }
    }
    {
        Stmt st(m_db, "SELECT index_id, name, type, is_unique, is_pk, is_uc FROM meta_idx "
                      "WHERE object_id = ?1 ORDER BY index_id");
        st.bindInt(1, t.objectId);
        while (st.step()) {
            IndexInfo ix;
            ix.id = int(st.intAt(0));
            ix.name = st.textAt(1);
            ix.type = int(st.intAt(2));
            ix.unique = st.intAt(3) != 0;
            ix.pk = st.intAt(4) != 0;
            ix.uc = st.intAt(5) != 0;
            Stmt k(m_db, "SELECT column_id FROM meta_idxcol WHERE object_id = ?1 AND "
                         "index_id = ?2 AND included = 0 ORDER BY ordinal");
            k.bindInt(1, t.objectId);
            k.bindInt(2, ix.id);
            while (k.step()) {
                int cid = int(k.intAt(0));
                for (size_t i = 0; i < t.cols.size(); ++i)
                    if (t.cols[i].id == cid)
                        ix.cols.push_back(int(i));
            }
            t.indexes.push_back(ix);
        }
    }
    return t;
}

TableInfo SessionImpl::requireUserTable(const ObjectName &n)
{
    bool compat =
        n.schema.empty() || equalsNoCase(n.schema, "sys") || equalsNoCase(n.schema, "dbo");
    if ((compat && findCatalogView("", n.name)) ||
        (!n.schema.empty() && findCatalogView(n.schema, n.name)))
        throw SqlError(259, 16, "Ad hoc updates to system catalogs are not allowed.");
    auto t = loadTable(n);
    if (!t)
        throw err::invalidObject(n.text());
    if (t->genRows >= 0)
        throw SqlError(50000, 16,
                       "Table '" + t->name +
                           "' is a generated table of the demo server and cannot be changed.");
    return *t;
}

void SessionImpl::runUse(const Statement &st, ResultSink &sink)
{
    auto id = dbidOf(st.word);
    if (!id)
        throw SqlError(911, 16,
                       "Database '" + st.word +
                           "' does not exist. Make sure that the name is entered correctly.");
    Stmt q(m_db, "SELECT name FROM meta_db WHERE dbid = ?1");
    q.bindInt(1, *id);
    q.step();
    std::string name = q.textAt(0);
    std::string old = m_dbName;
    m_dbid = *id;
    m_dbName = name;
    sink.databaseChanged(name, old); // the front end adds the 5701 information message
    sink.done(0, false, false);
}

void SessionImpl::runSet(const Statement &st, ResultSink &sink)
{
    using K = Statement::Kind;
    if (st.kind == K::SetDateFormat) {
        static const std::pair<const char *, DateOrder> orders[] = {
            {"mdy", DateOrder::MDY}, {"dmy", DateOrder::DMY}, {"ymd", DateOrder::YMD},
            {"ydm", DateOrder::YDM}, {"myd", DateOrder::MYD}, {"dym", DateOrder::DYM}};
        for (const auto &[name, order] : orders) {
            if (equalsNoCase(st.word, name)) {
                m_dateOrder = order;
                sink.done(0, false, false);
                return;
            }
        }
        throw SqlError(2741, 16, "SET DATEFORMAT date order '" + st.word + "' is invalid.",
                       ErrorScope::Statement);
    }
    if (st.kind == K::SetLanguage) {
        for (const auto &l : kLanguages) {
            if (equalsNoCase(st.word, l.name) || equalsNoCase(st.word, l.alias)) {
                m_dateOrder = l.order;
                m_language = l.name;
                sink.message(Message{5703, 1, 0,
                                     std::string("Changed language setting to ") + l.name + ".",
                                     st.line});
                sink.done(0, false, false);
                return;
            }
        }
        throw SqlError(2737, 16, "'" + st.word + "' is not an official language name.",
                       ErrorScope::Statement);
    }
    if (st.kind == K::SetIdentityInsert) {
        TableInfo t = requireUserTable(st.object);
        bool hasIdentity =
            std::any_of(t.cols.begin(), t.cols.end(), [](const ColInfo &c) { return c.identity; });
        if (!hasIdentity)
            throw SqlError(8106, 16,
                           "Table '" + t.qualified() +
                               "' does not have the identity property. Cannot perform SET "
                               "operation.",
                           ErrorScope::Statement);
        if (st.flag) {
            if (m_identityInsert && m_identityInsert != t.objectId)
                throw SqlError(8107, 16,
                               "IDENTITY_INSERT is already ON for table '" + m_identityInsertName +
                                   "'. Cannot perform SET operation for table '" + t.qualified() +
                                   "'.",
                               ErrorScope::Statement);
            m_identityInsert = t.objectId;
            m_identityInsertName = t.qualified();
        } else if (m_identityInsert == t.objectId) {
            m_identityInsert = 0;
        }
        sink.done(0, false, false);
        return;
    }
    for (const std::string &option : st.columns) {
        if (option == "NOCOUNT")
            m_noCount = st.flag;
        else if (option == "FMTONLY")
            m_fmtOnly = st.flag;
        else if (option == "XACT_ABORT")
            m_xactAbort = st.flag;
        else if (option == "NOEXEC")
            m_noExec = st.flag;
    }
    sink.done(0, false, false); // other SET options are accepted and have no effect here
}

} // namespace demo
