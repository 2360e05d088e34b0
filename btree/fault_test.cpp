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

const std::set<int> kFailureReasons = {1503, 1504, 1606, 1608, 1632, 2702, 2703, 2705, 2706, 2707, 2708, 2802};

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

    for (plat::Op op : {plat::Op::read, plat::Op::write, plat::Op::flush, plat::Op::close}) {
        write_file(dir.file("f.ndx"), base);
        plat::fault::reset();
        IndexFile* w = reopen("f.ndx");
        workload(w, [](int) {});
        ASSERT_EQ(ix_close(w), 0);
        const unsigned total = plat::fault::calls(op);
        EXPECT_GT(total, 0u);
        for (unsigned k = 1; k <= total; ++k) {
            SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(op) << " call " << k);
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
                    EXPECT_TRUE(status == 1 || status == 4) << status;
                    EXPECT_TRUE(kFailureReasons.count(db_error)) << db_error;
                    std::uint8_t out[6];
                    std::int32_t r = 0;
                    EXPECT_EQ(ix_current(f, out, r), 11);
                }
                EXPECT_TRUE(status == 0 || status == 1 || status == 4 || status == 7 || status == 8 ||
                            status == 9 || status == 11) << status;
            });
            int closed = ix_close(f);
            EXPECT_EQ(ix_check_handle(f), 1);
            if (!met) {
                EXPECT_TRUE(closed == 1 || closed == 4) << closed;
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
