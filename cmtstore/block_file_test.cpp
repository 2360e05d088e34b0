// The store's buffered file against a plain paged file: the same transfers, in any mix, give the
// same bytes read and the same file, whatever the buffer's size.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cmtstore/block_file.h"
#include "platform/fault.h"
#include "tests/support/test_support.h"

using testsupport::read_file;
using testsupport::TempDir;

namespace {

// Restores the default buffer size at the end of a test.
struct BufferSize {
    explicit BufferSize(CmtBufferSize size) { cmt_set_buffer_size(size); }
    ~BufferSize() { cmt_set_buffer_size(kCmtDefaultBuffer); }
};

std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % 251 + 1);  // no zeros: a gap shows
    return bytes;
}

// Runs `steps` random operations on both files, checking every result on the way.
void run_twins(const TempDir& dir, CmtBufferSize size, plat::Mode mode, unsigned seed, int steps) {
    BufferSize scoped(size);
    CmtBlockFile ours = CmtBlockFile::open(dir.file("OURS"), mode);
    plat::PagedFile plain = plat::PagedFile::open(dir.file("PLAIN"), mode);
    ASSERT_TRUE(ours && plain);
    std::mt19937 rng(seed);
    for (int i = 0; i < steps; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const long at = static_cast<long>(rng() % 2400);
        const std::size_t n = rng() % 300;
        switch (rng() % 10) {
            case 0: case 1: case 2: {  // a block written into the buffer
                const auto bytes = random_bytes(rng, n);
                ASSERT_TRUE(ours.write_at(at, bytes.data(), n));
                ASSERT_TRUE(plain.write_at(at, bytes.data(), n));
                break;
            }
            case 3: case 4: {  // blocks read through it
                std::vector<std::uint8_t> a(n, 0xEE), b(n, 0xEE);
                ASSERT_EQ(ours.read_at(at, a.data(), n), plain.read_at(at, b.data(), n));
                ASSERT_EQ(a, b);
                break;
            }
            case 5: {  // the header, FAT or directory written at the kept position
                const auto bytes = random_bytes(rng, n);
                ASSERT_TRUE(ours.seek(at) && plain.seek(at));
                ASSERT_TRUE(ours.write(bytes.data(), n));
                ASSERT_TRUE(plain.write(bytes.data(), n));
                break;
            }
            case 6: {  // ... and read there
                std::vector<std::uint8_t> a(n, 0xEE), b(n, 0xEE);
                ASSERT_TRUE(ours.seek(at) && plain.seek(at));
                ASSERT_EQ(ours.read(a.data(), n), plain.read(b.data(), n));
                ASSERT_EQ(a, b);
                ASSERT_EQ(ours.tell(), plain.tell());
                break;
            }
            case 7:  // the length, counting what the buffer still holds
                ASSERT_TRUE(ours.seek(0, plat::Whence::end) && plain.seek(0, plat::Whence::end));
                ASSERT_EQ(ours.tell(), plain.tell());
                ASSERT_EQ(ours.size(), plain.size());
                break;
            case 8:
                ASSERT_TRUE(ours.flush());
                ASSERT_EQ(read_file(dir.file("OURS")), read_file(dir.file("PLAIN")));
                break;
            case 9:
                if (rng() % 4 == 0) {
                    ASSERT_TRUE(ours.truncate(at));
                    ASSERT_TRUE(plain.truncate(at));
                }
                break;
        }
    }
    ASSERT_TRUE(ours.close());
    ASSERT_TRUE(plain.close());
    EXPECT_EQ(read_file(dir.file("OURS")), read_file(dir.file("PLAIN")));
}

TEST(CmtBlockFile, AnyMixOfTransfersGivesWhatAPlainFileGives) {
    const CmtBufferSize sizes[] = {{1, 1}, {7, 3}, {100, 5}, {128, 2}, {512, 1}, {4096, 8}, kCmtDefaultBuffer};
    unsigned seed = 1;
    for (CmtBufferSize size : sizes) {
        SCOPED_TRACE("slots of " + std::to_string(size.slot_bytes) + " x " + std::to_string(size.slots));
        for (int round = 0; round < 4; ++round, ++seed) {
            TempDir dir;
            run_twins(dir, size, plat::Mode::create, seed, 400);
            // The same files opened again: the buffer now starts from what the file holds.
            run_twins(dir, size, plat::Mode::update, seed + 1000, 400);
        }
    }
}

TEST(CmtBlockFile, WrittenBlocksReachTheFileInLargeWrites) {
    BufferSize scoped({1024, 4});
    TempDir dir;
    CmtBlockFile f = CmtBlockFile::open(dir.file("S"), plat::Mode::create);
    ASSERT_TRUE(f);
    const std::vector<std::uint8_t> block(128, 'b');
    plat::fault::reset();
    for (int b = 0; b < 64; ++b) ASSERT_TRUE(f.write_at(128L * b, block.data(), block.size()));
    // 8 KiB through a 4 KiB buffer: two writes of 4 KiB, each when a slot was needed again or at
    // the close; nothing was read, for nothing stood in the file yet.
    EXPECT_EQ(plat::fault::calls(plat::Op::write), 1u);
    ASSERT_TRUE(f.close());
    EXPECT_EQ(plat::fault::calls(plat::Op::write), 2u);
    EXPECT_EQ(plat::fault::calls(plat::Op::read), 0u);
    plat::fault::reset();
    EXPECT_EQ(read_file(dir.file("S")), std::string(8192, 'b'));
}

TEST(CmtBlockFile, AFailedWriteBackFailsTheCallThatMadeItAndTheClose) {
    BufferSize scoped({256, 2});
    for (int fail : {1, 2}) {
        TempDir dir;
        CmtBlockFile f = CmtBlockFile::open(dir.file("S"), plat::Mode::create);
        ASSERT_TRUE(f);
        const std::vector<std::uint8_t> block(256, 'x');
        plat::fault::reset();
        plat::fault::fail_at(plat::Op::write, fail);
        bool ok = true;
        for (int b = 0; b < 4 && ok; ++b) ok = f.write_at(256L * b, block.data(), block.size());
        // The first write-back is made by the third block's write, the second by the close.
        EXPECT_EQ(ok, fail == 2) << fail;
        EXPECT_FALSE(f.close()) << fail;
        plat::fault::reset();
    }
}

}  // namespace
