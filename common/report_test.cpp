#include "common/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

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

// Standard input replaced by the far side of a pseudo-terminal for the life of the object; what
// type() sends arrives there as keys.
class StdinTerminal {
public:
    StdinTerminal() {
        saved_ = ::dup(STDIN_FILENO);
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        // Raw from the start, so keys sent before the wait are not held for a line end.
        termios raw;
        if (::tcgetattr(slave, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(slave, TCSANOW, &raw);
        }
        ::dup2(slave, STDIN_FILENO);
        ::close(slave);
        ready_ = true;
    }
    ~StdinTerminal() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        if (master_ >= 0) ::close(master_);
    }
    bool ready() const { return ready_; }
    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

private:
    int saved_ = -1;
    int master_ = -1;
    bool ready_ = false;
};

TEST(ReportError, ShowsCodeAndMessageAndTakesOneKeyAtATerminal) {
    StdinTerminal terminal;
    ASSERT_TRUE(terminal.ready());
    ASSERT_TRUE(plat::input_is_terminal());
    terminal.type("kq");
    report_code = 410;
    testing::internal::CaptureStderr();
    report_error("Unable to open %s (%d)", "PLANT.DBF", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nERROR=410 Unable to open PLANT.DBF (7)...\n");
    EXPECT_EQ(read_key(), 'q');  // exactly one key was taken
    report_code = 0;
}

TEST(ReportError, ReadsNothingFromAPipe) {
    StdinFrom input("kq");
    ASSERT_FALSE(plat::input_is_terminal());
    report_code = 410;
    testing::internal::CaptureStderr();
    report_error("Unable to open %s (%d)", "PLANT.DBF", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nERROR=410 Unable to open PLANT.DBF (7)...\n");
    EXPECT_EQ(read_key(), 'k');  // the input is as it was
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
