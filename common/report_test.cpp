#include "common/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"

namespace {

// Standard input replaced by `bytes` (through a pipe) for the life of the object.
class StdinFrom {
public:
    explicit StdinFrom(const std::string& bytes) {
        saved_ = ::dup(STDIN_FILENO);
        int fds[2];
        if (::pipe(fds) != 0) return;
        if (!bytes.empty() && ::write(fds[1], bytes.data(), bytes.size()) < 0) return;
        ::close(fds[1]);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
    }
    ~StdinFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

TEST(ReportError, ShowsCodeAndMessageAndTakesOneKey) {
    StdinFrom input("kq");
    report_code = 410;
    testing::internal::CaptureStderr();
    report_error("Unable to open %s (%d)", "PLANT.DBF", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nERROR=410 Unable to open PLANT.DBF (7)...\n");
    EXPECT_EQ(read_key(), 'q');  // exactly one key was taken
    report_code = 0;
}

TEST(ReportError, ReturnsAtOnceAtTheEndOfInput) {
    StdinFrom input("");
    testing::internal::CaptureStderr();
    report_error("done");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nERROR=0 done...\n");
    EXPECT_EQ(read_key(), plat::KEY_END_OF_INPUT);
}

TEST(ReportError, CutsAMessageLongerThanItsBuffer) {
    StdinFrom input("");
    std::string longer(600, 'm');
    testing::internal::CaptureStderr();
    report_error("%s", longer.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nERROR=0 " + std::string(REPORT_MESSAGE_SIZE - 1, 'm') + "...\n");
}

}  // namespace
