// Small helpers shared by the index library's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "btree/format.h"
#include "btree/index.h"
#include "btree/testing/cache_budget.h"
#include "btree/testing/index_check.h"
#include "platform/fault.h"
#include "tests/support/test_support.h"

namespace ixtest {

// `text` cut or filled with `fill` to `length` bytes.
inline std::string key(std::string_view text, int length, char fill = ' ') {
    std::string k(text.substr(0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(length))));
    k.resize(static_cast<std::size_t>(length), fill);
    return k;
}

// prefix followed by n in decimal.
inline std::string numbered(const char* prefix, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d", prefix, n);
    return text;
}

inline const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Pages, header values and entries of a file image come from the index's test reader.
using ixcheck::entry;
using ixcheck::entry_key;
using ixcheck::page;
using ixcheck::u32;

// A fresh index at `path`, open; fails the test when it cannot be had.
inline IndexFile* create_open(const std::string& path, int key_length, char type = 'C') {
    EXPECT_EQ(ix_create(path, "TEST INDEX", key_length, type), 0);
    IndexFile* h = nullptr;
    EXPECT_EQ(ix_open(path, h), 0);
    return h;
}

// Clears the fault seam around each test.
class FaultGuard {
public:
    FaultGuard() { plat::fault::reset(); }
    ~FaultGuard() { plat::fault::reset(); }
};

}  // namespace ixtest

namespace ixtest {

// A temporary folder, a clean fault seam, and every handle the test opened closed at the end.
class IndexTest : public ::testing::Test {
protected:
    void TearDown() override {
        plat::fault::reset();
        for (IndexFile* h : handles_)
            if (ix_check_handle(h) == 0) ix_close(h);
    }
    IndexFile* track(IndexFile* h) {
        handles_.push_back(h);
        return h;
    }
    IndexFile* create_open(const std::string& name, int key_length, char type = 'C') {
        return track(ixtest::create_open(dir.file(name), key_length, type));
    }
    IndexFile* reopen(const std::string& name) {
        IndexFile* h = nullptr;
        EXPECT_EQ(ix_open(dir.file(name), h), 0);
        return track(h);
    }
    // Closes, checks the invariants of the file and its pairs, reopens.
    IndexFile* close_check_reopen(IndexFile* h, const std::string& name) {
        EXPECT_EQ(ix_close(h), 0);
        ixcheck::Report r = ixcheck::check_index(dir.file(name));
        EXPECT_TRUE(r.ok()) << r.problem;
        return reopen(name);
    }
    testsupport::TempDir dir;

private:
    std::vector<IndexFile*> handles_;
};

}  // namespace ixtest
