// Translation of queries: FROM sources, SELECT and UNION.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace demo {

// ---- sources ------------------------------------------------------------------------

Source SessionImpl::resolveSource(const FromItem &f, Translation &tr, const Scope *parent)
{
    // Each source gets a fresh SQL alias a1, a2, ... from the counter shared by the whole
    // translation, so nested subqueries never reuse an alias. The returned Source carries its
    // columns and its FROM text, filled by one of three paths: a derived table, a catalogue view,
    // or a stored table.
    Source src;
    src.sqlAlias = "a" + std::to_string(++tr.aliases);
    // A derived table is translated against the parent scope only, so it cannot refer to sources
    // listed before it in the same FROM clause.
    if (f.derived) {
        SelectSql sub = translateSelect(*f.derived, parent, tr, false);
        src.exposed = f.alias;
        src.aliased = true;
        for (size_t i = 0; i < sub.cols.size(); ++i) {
            const OutCol &oc = sub.cols[i];
            // A select item with no name cannot become a column of the derived table; for example
            // an unaliased constant as the first item gives error 8155 naming column 1.
            if (oc.meta.name.empty())
                throw SqlError(8155, 16,
                               "No column name was specified for column " + std::to_string(i + 1) +
                                   " of '" + f.alias + "'.");
            SrcCol c;
            c.name = oc.meta.name;
            c.type = oc.meta.type;
            // The subquery names its outputs r0, r1, ... in select-list order, so column i is
            // reached as alias.r<i>.
            c.raw = src.sqlAlias + ".r" + std::to_string(i);
            // When the subquery projected the stored form, calcOf builds the computed form from
            // it; otherwise the value is already computed and raw is emptied so no later reader
            // treats it as stored.
            c.calc = oc.storage ? calcOf(c.raw, c.type) : c.raw;
            if (!oc.storage)
                c.raw.clear();
            c.nullable = oc.meta.nullable;
            c.identity = oc.meta.identity;
            c.computed = oc.meta.computed;
            src.cols.push_back(c);
        }
        src.object.name = f.alias;
        src.fromSql = "(" + sub.sql + ")";
        return src;
    }
    const ObjectName &n = f.table;
    src.object = n;
    src.exposed = f.alias.empty() ? n.name : f.alias;
    src.aliased = !f.alias.empty();
    int dbid = m_dbid;
    if (!n.db.empty()) {
        auto id = dbidOf(n.db);
        if (!id)
            throw err::invalidObject(n.text());
        dbid = *id;
    }
    // Catalogue views: compatibility views unqualified or under dbo/sys, then sys.* and
    // INFORMATION_SCHEMA views.
    const CatalogView *view = nullptr;
    // Unqualified names and names under dbo or sys are looked up first among the views registered
    // with an empty schema; only if that fails is the given schema tried.
    if (n.schema.empty() || equalsNoCase(n.schema, "dbo") || equalsNoCase(n.schema, "sys"))
        view = findCatalogView("", n.name);
    if (!view && !n.schema.empty())
        view = findCatalogView(n.schema, n.name);
    if (view) {
        std::string from = view->from;
        // Every @DB in the view's FROM text becomes the resolved database id, which is the current
        // one unless the name carried a database part.
        for (size_t p; (p = from.find("@DB")) != std::string::npos;)
            from.replace(p, 3, std::to_string(dbid));
        std::string sql = "(SELECT ";
        for (size_t i = 0; i < view->columns.size(); ++i) {
            const auto &vc = view->columns[i];
            // View columns are exposed as v0, v1, ... and need no conversion, so raw and calc are
            // the same reference.
            sql += (i ? ", " : "") + vc.expr + " AS v" + std::to_string(i);
            SrcCol c;
            c.name = vc.name;
            c.type = vc.type;
            c.raw = src.sqlAlias + ".v" + std::to_string(i);
            c.calc = c.raw;
            src.cols.push_back(c);
        }
        sql += " " + from + ")";
        src.fromSql = sql;
        return src;
    }
    ObjectName full = n;
    auto t = loadTable(full);
    if (!t)
        throw err::invalidObject(n.text());
    // Stored columns are referenced as c<id> by column id, not by their position in the list.
    for (const auto &col : t->cols) {
        SrcCol c;
        c.name = col.name;
        c.type = col.type;
        if (col.sysname)
            c.type.id = TypeId::SysName;
        c.nullable = col.nullable;
        c.identity = col.identity;
        c.computed = !col.computed.empty();
        c.raw = src.sqlAlias + ".c" + std::to_string(col.id);
        c.calc = calcOf(c.raw, c.type);
        src.cols.push_back(c);
    }
    // The generated query must emit one column named c<id> for each column id referenced above.
    // With genRows 0 the anchor's WHERE is false and the table is empty; with 3 it yields n = 1,
    // 2, 3.
    if (t->genRows >= 0) {
        // Rows computed from their number as they are read; nothing is stored.
        std::string g = "(WITH RECURSIVE g(n) AS (SELECT 1 WHERE " + std::to_string(t->genRows) +
                        " > 0 UNION ALL SELECT n + 1 FROM g WHERE n < " +
                        std::to_string(t->genRows) +
                        ") SELECT n AS c1, 'ITEM-' || printf('%07d', n) AS c2, "
                        "CASE WHEN n % 10 = 0 THEN NULL ELSE '商品 ' || n END AS c3, "
                        "CASE WHEN n % 7 = 0 THEN NULL ELSE printf('%.2f', (n * 37 % 100000) "
                        "/ 100.0) END AS c4, "
                        "n * 13 % 1000 AS c5, "
                        "CASE WHEN n % 11 = 0 THEN NULL ELSE datetime(946684800 + n * 60, "
                        "'unixepoch') || '.0000000' END AS c6, "
                        "n % 2 AS c7, "
                        "CASE WHEN n % 13 = 0 THEN NULL ELSE n * 0.25 END AS c8, "
                        "CASE WHEN n % 3 = 0 THEN NULL ELSE 'note for row ' || n END AS c9, "
                        "printf('%08X-0000-4000-8000-%012X', n, n) AS c10, "
                        "(n * 7) % 32768 AS c11 FROM g)";
        src.fromSql = g;
        return src;
    }
    // An ordinary table is read from the backing table named t<objectId>.
    src.fromSql = "t" + std::to_string(t->objectId);
    return src;
}

// The FROM clause; its sources join the scope one by one, each ON seeing those before it.
std::string SessionImpl::fromClause(const Select &s, Scope &scope, Translation &tr)
{
    std::string from;
    for (const auto &f : s.from) {
        Source src = resolveSource(f, tr, scope.parent);
        std::string frag = src.fromSql + " AS " + src.sqlAlias;
        // The duplicate check runs before the new source joins, comparing exposed names
        // case-insensitively, so FROM T AS x, U AS X fails with 1013.
        for (const auto &other : scope.sources)
            if (equalsNoCase(other.exposed, src.exposed))
                throw SqlError(1013, 16,
                               "The objects \"" + other.exposed + "\" and \"" + src.exposed +
                                   "\" in the FROM clause have the same exposed names. Use "
                                   "correlation names to distinguish them.");
        // The source joins the scope before its ON clause is translated, so the condition can
        // refer to it and to every source before it, but not to later ones.
        scope.sources.push_back(std::move(src));
        switch (f.join) {
        case FromItem::Join::First:
            from += frag;
            break;
        case FromItem::Join::Comma:
            from += ", " + frag;
            break;
        case FromItem::Join::Inner:
            from += " JOIN " + frag;
            break;
        case FromItem::Join::Left:
            from += " LEFT JOIN " + frag;
            break;
        case FromItem::Join::Right:
            from += " RIGHT JOIN " + frag;
            break;
        case FromItem::Join::Full:
            from += " FULL JOIN " + frag;
            break;
        case FromItem::Join::Cross:
            from += " CROSS JOIN " + frag;
            break;
        }
        // The right side of a LEFT or FULL join can come back as NULLs, so its columns are marked
        // nullable for everything that reads their metadata later.
        if (f.join == FromItem::Join::Left || f.join == FromItem::Join::Full)
            for (auto &c : scope.sources.back().cols)
                c.nullable = true;
        if (f.on) {
            TExpr on = translate(*f.on, scope, tr);
            // An ON expression that is not a predicate, such as ON a.x, is reported as a syntax
            // error near the source's alias or, lacking one, its table name.
            if (!on.boolean)
                throw err::syntaxNear(f.alias.empty() ? f.table.name : f.alias, false);
            from += " ON " + on.sql;
        }
    }
    return from;
}

// ORDER BY keys: select-list aliases, positions or expressions, each by its collation.
std::string SessionImpl::orderByClause(const Select &s, const SelectSql &out, const Scope &scope,
                                       Translation &tr)
{
    std::string keys;
    for (size_t i = 0; i < s.orderBy.size(); ++i) {
        const Expr &oe = *s.orderBy[i].expr;
        std::string key;
        // A single-part name is first matched to a select-list alias, case-insensitively, and then
        // sorts by that item's translated expression. The loop stays within both lists because a
        // star expands one item into several outputs.
        if (oe.kind == Expr::Kind::Column && oe.parts.size() == 1) {
            for (size_t k = 0; k < s.items.size() && k < out.items.size(); ++k) {
                if (!s.items[k].alias.empty() && equalsNoCase(s.items[k].alias, oe.parts[0])) {
                    key = collated(out.items[k]);
                    break;
                }
            }
        }
        // An integer literal is a 1-based position: with three outputs, ORDER BY 2 sorts by the
        // second, while 0 or 4 gives error 108.
        if (key.empty() && oe.kind == Expr::Kind::Literal && oe.value.kind == Value::Kind::Int) {
            int64_t k = oe.value.i;
            if (k < 1 || size_t(k) > out.items.size())
                throw SqlError(108, 16,
                               "The ORDER BY position number " + std::to_string(k) +
                                   " is out of range of the number of items in the "
                                   "select list.");
            key = collated(out.items[size_t(k - 1)]);
        }
        if (key.empty()) {
            // Anything else is translated in the FROM scope. A constant key is refused with 1008,
            // and keys of text, ntext, image or xml type with 306.
            TExpr k = translate(oe, scope, tr);
            if (k.isConst)
                throw SqlError(1008, 16,
                               "The SELECT item identified by the ORDER BY number 1 "
                               "contains a variable as part of the expression identifying "
                               "a column position.");
            key = collated(k);
            TypeId kt = k.type.id;
            if (kt == TypeId::Text || kt == TypeId::NText || kt == TypeId::Image ||
                kt == TypeId::Xml)
                throw SqlError(306, 16,
                               "The text, ntext, and image data types cannot be compared or "
                               "sorted, except when using IS NULL or LIKE operator.");
        }
        // Keys are comma-separated in list order, with DESC appended where asked; collated adds
        // each key's collation so ordering follows it.
        keys += (i ? ", " : "") + key + (s.orderBy[i].desc ? " DESC" : "");
    }
    return keys;
}

// calcProjection forces every output into its computed form. translateUnion sets it so all members
// agree, while derived tables pass false and may receive the stored form.
SessionImpl::SelectSql SessionImpl::translateSelect(const Select &s, const Scope *parent,
                                                    Translation &tr, bool calcProjection)
{
    // A select with UNION members is handled entirely by translateUnion, which calls back here for
    // each member with its unions removed.
    if (!s.unions.empty())
        return translateUnion(s, parent, tr);
    Scope scope;
    scope.parent = parent;
    // FROM is translated first because the select items, WHERE, GROUP BY and ORDER BY all resolve
    // names against the scope it fills.
    const std::string from = fromClause(s, scope, tr);
    SelectSql out;
    std::string sql = s.distinct ? "SELECT DISTINCT " : "SELECT ";
    // addItem appends one output column named r<n>, where n is its index, which is how
    // resolveSource and translateUnion find outputs again. The metadata name comes from the alias,
    // or else from the expression's own name.
    auto addItem = [&](TExpr t, const std::string &alias) {
        // A bare predicate such as a = b is not a value here and is reported as a syntax error
        // near '='.
        if (t.boolean)
            throw err::syntaxNear("=", false);
        OutCol oc;
        oc.meta.name = alias.empty() ? t.name : alias;
        oc.meta.type = t.type;
        oc.meta.nullable = t.nullable;
        oc.meta.identity = t.identity;
        oc.meta.computed = t.computed;
        // The stored form is projected only when the expression has one and the caller did not ask
        // for computed values; OutCol.storage records which form the consumer receives.
        oc.storage = !t.raw.empty() && !calcProjection;
        std::string expr = oc.storage ? t.raw : t.sql;
        sql += (out.cols.empty() ? "" : ", ") + expr + " AS r" + std::to_string(out.cols.size());
        out.cols.push_back(oc);
        out.items.push_back(std::move(t));
    };
    for (const auto &it : s.items) {
        // A star expands each matching source's columns in FROM order. With a qualifier, only the
        // source whose exposed name equals its last part matches, so both dbo.T.* and T.* match T.
        if (it.expr->kind == Expr::Kind::Star) {
            bool any = false;
            for (const auto &src : scope.sources) {
                const auto &q = it.expr->parts;
                if (!q.empty() && !equalsNoCase(q.back(), src.exposed))
                    continue;
                any = true;
                for (const auto &c : src.cols)
                    addItem(columnExpr(c), "");
            }
            // No match means either a bare star with no FROM at all (263) or an unknown qualifier,
            // reported with its parts joined by dots (4104).
            if (!any) {
                if (it.expr->parts.empty())
                    throw SqlError(263, 16, "Must specify table to select from.");
                std::string q;
                for (const auto &p : it.expr->parts)
                    q += (q.empty() ? "" : ".") + p;
                throw SqlError(4104, 16,
                               "The multi-part identifier \"" + q + "\" could not be bound.");
            }
            continue;
        }
        TExpr t = translate(*it.expr, scope, tr);
        // A constant that is not a column reference loses its derived name, so it becomes a
        // nameless output unless the item has an alias.
        if (t.isConst && it.expr->kind != Expr::Kind::Column)
            t.name.clear();
        addItem(t, it.alias);
    }
    if (!from.empty())
        sql += " FROM " + from;
    if (s.where) {
        TExpr w = translate(*s.where, scope, tr);
        if (!w.boolean)
            throw err::syntaxNear(s.where->text.empty() ? "WHERE" : s.where->text, false);
        sql += " WHERE " + w.sql;
    }
    if (!s.groupBy.empty()) {
        sql += " GROUP BY ";
        for (size_t i = 0; i < s.groupBy.size(); ++i) {
            TExpr g = translate(*s.groupBy[i], scope, tr);
            // Grouping prefers the stored form when there is one, and appends the type's collation
            // so values the collation deems equal fall into one group.
            std::string key = g.raw.empty() ? g.sql : g.raw;
            // Groups follow the collation: 'a' and 'A' are one, so are equal instants.
            key += collationOf(g.type.id);
            sql += (i ? ", " : "") + key;
        }
    }
    if (s.having) {
        TExpr h = translate(*s.having, scope, tr);
        sql += " HAVING " + h.sql;
    }
    if (!s.orderBy.empty())
        sql += " ORDER BY " + orderByClause(s, out, scope, tr);
    // TOP must be a constant and is converted to bigint. It is refused with 1060 when NULL or
    // negative, and is emitted as a bound LIMIT after ORDER BY, so TOP 5 with ORDER BY x keeps the
    // first five rows in x order.
    if (s.top) {
        if (s.topPercent)
            throw err::unsupported("TOP ... PERCENT");
        TExpr t = translate(*s.top, scope, tr);
        if (!t.isConst)
            throw err::unsupported("TOP with a non-constant expression");
        Value n = convertValue(t.value, t.type, columnType(TypeId::BigInt), convertOptions());
        if (n.kind == Value::Kind::Null || n.i < 0)
            throw SqlError(1060, 16, "The number of rows in the TOP clause must be an integer.");
        sql += " LIMIT " + tr.bind(n);
    }
    out.sql = sql;
    return out;
}

// Members give their computed forms, so rows of different members decode alike; the
// result takes the first member's column names and types.
SessionImpl::SelectSql SessionImpl::translateUnion(const Select &s, const Scope *parent,
                                                   Translation &tr)
{
    // The first member is a copy without unions and ORDER BY. Without clearing unions,
    // translateSelect would route straight back here; the ORDER BY applies to the whole union, not
    // to this member.
    Select first = s;
    first.unions.clear();
    first.orderBy.clear();
    SelectSql out = translateSelect(first, parent, tr, true);
    std::string sql = "SELECT * FROM (" + out.sql + ")";
    for (const auto &[all, member] : s.unions) {
        // Every member is translated with computed projections. Only the column count is checked,
        // failing with 205 on a mismatch; the names and types of later members are not used.
        SelectSql m = translateSelect(*member, parent, tr, true);
        if (m.cols.size() != out.cols.size())
            throw SqlError(205, 16,
                           "All queries combined using a UNION, INTERSECT or EXCEPT operator "
                           "must have an equal number of expressions in their target lists.");
        // Each member is wrapped as SELECT * FROM (...) so its own clauses stay inside it. A
        // member marked all joins with UNION ALL; otherwise plain UNION removes duplicates.
        sql += std::string(all ? " UNION ALL " : " UNION ") + "SELECT * FROM (" + m.sql + ")";
    }
    // Because every member projected computed values, the result columns are marked non-stored so
    // readers do not convert them again.
    for (auto &c : out.cols)
        c.storage = false;
    std::string order;
    for (size_t i = 0; i < s.orderBy.size(); ++i) {
        const Expr &oe = *s.orderBy[i].expr;
        int pos = -1;
        // An ORDER BY key must be a 1-based position or the name of a first-member column; a name
        // matching several columns takes the last. Any other key, or a position outside the list,
        // gives 104: with two columns ORDER BY 3 fails, while ORDER BY 2 becomes u.r1.
        if (oe.kind == Expr::Kind::Literal && oe.value.kind == Value::Kind::Int)
            pos = int(oe.value.i) - 1;
        if (oe.kind == Expr::Kind::Column && oe.parts.size() == 1)
            for (size_t k = 0; k < out.cols.size(); ++k)
                if (equalsNoCase(out.cols[k].meta.name, oe.parts[0]))
                    pos = int(k);
        if (pos < 0 || size_t(pos) >= out.cols.size())
            throw SqlError(104, 16,
                           "ORDER BY items must appear in the select list if the statement "
                           "contains a UNION, INTERSECT or EXCEPT operator.");
        std::string key = "u.r" + std::to_string(pos);
        key += collationOf(out.cols[size_t(pos)].meta.type.id);
        order += (i ? ", " : " ORDER BY ") + key + (s.orderBy[i].desc ? " DESC" : "");
    }
    // The outer query names the members' columns r0, r1, ... as the first member does.
    out.sql = "SELECT * FROM (" + sql + ") AS u" + order;
    return out;
}

} // namespace demo
