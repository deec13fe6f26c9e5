// datetimeoffset values compare, sort and group by their UTC instant, as on SQL Server:
// the same instant written with different offsets is one value.

#include "EngineTestSupport.h"

namespace demo::test {
namespace {

class DateTimeOffsetOrder : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        const RecordingSink load = run(R"(
create table Moments (id int not null primary key, v datetimeoffset(7) null);
insert into Moments (id, v) values
    (1, '2020-01-01T10:00:00+05:00'),          -- 05:00 UTC
    (2, '2020-01-01T06:00:00+00:00'),          -- 06:00 UTC
    (3, null),
    (4, '2020-01-01T00:30:00-05:00'),          -- 05:30 UTC
    (5, '2020-01-01T05:00:00+00:00'),          -- 05:00 UTC
    (6, '2019-12-31T23:00:00.5-06:00'),        -- 05:00:00.5 UTC
    (7, '2020-01-01T05:00:00.0000001+00:00'),  -- one tick after 05:00 UTC
    (8, '2020-01-01T19:00:00+14:00'),          -- 05:00 UTC
    (9, '2020-01-01T09:59:59.99+05:00');       -- 04:59:59.99 UTC
)");
        ASSERT_EQ(load.errorText(), "");
    }
};

struct OrderCase
{
    const char *query;
    std::vector<std::string> ids;
};

TEST_F(DateTimeOffsetOrder, FollowsTheUtcInstant)
{
    const OrderCase cases[] = {
        {"select id from Moments order by v, id", {"3", "9", "1", "5", "8", "7", "6", "4", "2"}},
        {"select id from Moments order by v desc, id",
         {"2", "4", "6", "7", "1", "5", "8", "9", "3"}},
        {"select id, v from Moments order by 2, 1", {"3", "9", "1", "5", "8", "7", "6", "4", "2"}},
        {"select id from Moments where v = '2020-01-01T07:00:00+02:00' order by id",
         {"1", "5", "8"}},
        {"select id from Moments where v > '2020-01-01 05:00:00 +00:00' order by id",
         {"2", "4", "6", "7"}},
        {"select id from Moments where v < '2020-01-01T05:00:00+00:00' order by id", {"9"}},
        {"select id from Moments where v between '2020-01-01T05:00:00.0000001+00:00' and "
         "'2020-01-01T00:30:00-05:00' order by id",
         {"4", "6", "7"}},
        {"select a.id from Moments a join Moments b on a.v = b.v and a.id < b.id order by a.id",
         {"1", "1", "5"}},
        {"select count(*) from Moments where v is not null group by v having count(*) > 1", {"3"}},
        {"select id from Moments where v = (select max(v) from Moments)", {"2"}},
        {"select id from Moments where v = (select min(v) from Moments)", {"9"}},
    };
    for (const OrderCase &c : cases) {
        std::vector<std::string> ids;
        for (const std::string &row : rows(c.query))
            ids.push_back(row.substr(0, row.find('|')));
        EXPECT_EQ(ids, c.ids) << c.query;
    }
}

} // namespace
} // namespace demo::test
