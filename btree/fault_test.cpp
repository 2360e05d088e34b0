// Failed file operations: every read and write of a workload is made to fail in turn (pages move by
// positioned transfers: there are no seeks), and the flush and close at the end. The
// operation that meets the failure reports it, drops its cache, and the index still closes.
#include <functional>
#include <set>

#include "btree/test_helpers.h"

using namespace ixtest;
using testsupport::read_file;
using testsupport::write_file;

namespace {

class FaultTest : public IndexTest {};

// What a failed call of each kind gives: the status of the library call that meets it and the reasons
// it may leave in db_error (btree/codes.h), for a call met inside the workload and for one met by the
// close at its end.
struct Outcome {
    int status;
    std::set<int> reasons;
};
struct KindOutcomes {
    plat::Op op;
    Outcome in_workload;
    Outcome at_close;
};
const KindOutcomes kOutcomes[] = {
    {plat::Op::read, {IX_FAILED, {IX_R_LOAD_READ, IX_R_SUBTREE_READ}}, {IX_FAILED, {}}},
    {plat::Op::write,
     {IX_WRITE_FAILED, {IX_R_LOAD_WRITE, IX_R_RIGHT_WRITE, IX_R_LEFT_WRITE, IX_R_FLUSH_WRITE}},
     {IX_WRITE_FAILED, {IX_R_FLUSH_WRITE, IX_R_CLOSE_HEADER}}},
    {plat::Op::flush, {IX_FAILED, {}}, {IX_FAILED, {IX_R_CLOSE_FILE}}},
    {plat::Op::close, {IX_FAILED, {}}, {IX_FAILED, {IX_R_CLOSE_FILE}}},
};

TEST_F(FaultTest, EveryFailedTransferIsReportedByTheOperationThatMeetsIt) {
    IndexFile* h = create_open("base.ndx", 6);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(ix_insert(h, bytes(key(std::to_string(1000 + (i * 37) % 300), 6)), i + 1), 0);
    ASSERT_EQ(ix_close(h), 0);
    const std::string base = read_file(dir.file("base.ndx"));

    // The workload: each step is one library call and its status.
    auto workload = [&](IndexFile* w, const std::function<void(int status)>& seen) {
        std::uint8_t out[6];
        std::int32_t r = 0;
        for (int i = 0; i < 40; ++i) {
            seen(ix_insert(w, bytes(key(std::to_string(2000 + i * 13), 6)), 1000 + i));
            seen(ix_find(w, bytes(key(std::to_string(1000 + i * 7), 6)), r));
            seen(ix_delete(w, bytes(key(std::to_string(1000 + i * 5), 6)), 1 + i));
            for (int s = 0; s < 12; ++s) seen(ix_next(w, out, r));
            seen(ix_bottom(w));
            for (int s = 0; s < 3; ++s) seen(ix_prev(w, out, r));
        }
    };

    // With the default cache every page is written at the close; with two pages of cache, pages are
    // also written as they are evicted; without a cache, as they change.
    for (std::size_t budget : {IX_CACHE_BYTES, ixcheck::cache_pages(2), std::size_t{0}}) {
        ixcheck::CacheBudget set(budget);
        for (const KindOutcomes& kind : kOutcomes) {
            const plat::Op op = kind.op;
            write_file(dir.file("f.ndx"), base);
            plat::fault::reset();
            IndexFile* w = reopen("f.ndx");
            workload(w, [](int) {});
            ASSERT_EQ(ix_close(w), 0);
            const unsigned total = plat::fault::calls(op);
            EXPECT_GT(total, 0u);
            for (unsigned k = 1; k <= total; ++k) {
                SCOPED_TRACE(::testing::Message() << "budget " << budget << " op " << static_cast<int>(op) << " call "
                                                  << k);
                write_file(dir.file("f.ndx"), base);
                plat::fault::reset();
                plat::fault::fail_at(op, k);
                IndexFile* f = nullptr;
                if (ix_open(dir.file("f.ndx"), f) != 0) {
                    EXPECT_GE(plat::fault::calls(op), k);
                    continue;
                }
                track(f);
                bool met = false;
                workload(f, [&](int status) {
                    unsigned now = plat::fault::calls(op);
                    bool here = !met && now >= k;
                    if (here) {
                        met = true;
                        EXPECT_EQ(status, kind.in_workload.status);
                        EXPECT_EQ(kind.in_workload.reasons.count(db_error), 1u) << db_error;
                        std::uint8_t out[6];
                        std::int32_t r = 0;
                        EXPECT_EQ(ix_current(f, out, r), 11);
                    }
                    EXPECT_TRUE(status == 0 || status == 1 || status == 4 || status == 7 || status == 8 ||
                                status == 9 || status == 11) << status;
                });
                int closed = ix_close(f);
                const int reason = db_error;
                EXPECT_EQ(ix_check_handle(f), 1);
                if (!met) {
                    EXPECT_EQ(closed, kind.at_close.status);
                    EXPECT_EQ(kind.at_close.reasons.count(reason), 1u) << reason;
                }
            }
        }
    }
}

}  // namespace

namespace {

// The upper pages of the tree are read from the file once: after that a descent reads only the pages
// that no level holds and that are not internal nodes seen before, so a find costs one leaf read.
TEST_F(FaultTest, DescentsReadInternalPagesOnlyOnce) {
    IndexFile* h = create_open("deep.ndx", 6);
    const int n = 20000;
    for (int i = 0; i < n; ++i) ASSERT_EQ(ix_insert(h, bytes(key(std::to_string(100000 + (i * 7919) % n), 6)), i + 1), 0);
    h = close_check_reopen(h, "deep.ndx");
    std::int32_t record = 0;
    for (int i = 0; i < n; i += 3) ASSERT_EQ(ix_find(h, bytes(key(std::to_string(100000 + i), 6)), record), 0);

    plat::fault::reset();
    const int finds = 200;
    for (int i = 0; i < finds; ++i)
        ASSERT_EQ(ix_find(h, bytes(key(std::to_string(100000 + (i * 4099) % n), 6)), record), 0);
    EXPECT_LE(plat::fault::calls(plat::Op::read), static_cast<unsigned>(finds));
}

}  // namespace
