// The wait that the key wait and the terminal query stand on: which handle is ready, the
// wake-up (also from a signal handler), the time limit; and the answer wait over it, on a
// pipe standing in for a terminal.
#include "platform/ttyio.h"
#include "platform/waiting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Drives the waits with real pipes, whose state each test sets by writing a byte, leaving them
// empty or closing an end. The first tests cover waiting on plain handles, with a wake-up set from
// a signal handler, then the variant that reports readable, writable and hung up per handle. The
// later ones run the answer wait and the terminal write over the same kind of pipe, where a closed
// end plays the lost terminal.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) read = ends[0], write = ends[1];
    }
    // A test that closes an end itself must set it to -1, or this would close the number a second
    // time, perhaps after another descriptor has taken it.
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
};

// At namespace scope because a signal handler receives nothing but the signal number.
waiting::Wake handlerWake;
void SetWakeFromHandler(int) { waiting::Set(handlerWake); }

TEST(Wait, TellsWhichHandleIsReadyAndNeverAnEmptyOne) {
    Pipe quiet, busy;
    ASSERT_EQ(write(busy.write, "x", 1), 1);
    const waiting::Handle handles[] = {waiting::NoHandle, quiet.read, busy.read};
    // The result is an index into the whole array, with the empty handle counted: busy.read is at
    // 2.
    EXPECT_EQ(waiting::ForAny(handles, 1000), 2);
    const waiting::Handle none[] = {waiting::NoHandle, quiet.read};
    EXPECT_EQ(waiting::ForAny(none, 20), -1) << "nothing is ready: the time runs out";
}

TEST(Wait, AWakeUpSetInASignalHandlerEndsTheWaitUntilCleared) {
    ASSERT_TRUE(waiting::Open(handlerWake));
    Pipe quiet;
    struct sigaction action {
    }, before{};
    action.sa_handler = SetWakeFromHandler;
    sigaction(SIGUSR1, &action, &before);
    // raise returns after the handler has run, so the wake-up is already set when the wait begins.
    raise(SIGUSR1);
    const waiting::Handle handles[] = {quiet.read, handlerWake.waitOn};
    EXPECT_EQ(waiting::ForAny(handles, 1000), 1);
    waiting::Set(handlerWake); // set twice, cleared once
    waiting::Clear(handlerWake);
    // A limit of 0 looks once without waiting; a leftover from the second Set would give 1 here.
    EXPECT_EQ(waiting::ForAny(handles, 0), -1) << "cleared";
    sigaction(SIGUSR1, &before, nullptr);
    waiting::Close(handlerWake);
    EXPECT_EQ(handlerWake.waitOn, waiting::NoHandle);
    waiting::Set(handlerWake); // an empty wake-up: nothing happens
}

TEST(Wait, SaysWhatEachOwnHandleIsAndWhetherAnOtherIsReady) {
    Pipe data, empty, gone, other;
    ASSERT_EQ(write(data.write, "x", 1), 1);
    // Closing the sole write end hangs up the read end. Reading it would then return end of file
    // at once, which is why it counts as readable as well as hung up below.
    close(gone.write);
    gone.write = -1;
    waiting::Watched own[] = {
        {data.read},                     // input waiting
        {empty.read},                    // nothing
        {empty.write, false, true},      // room to write, not watched for input
        {gone.read},                     // hung up
        {waiting::NoHandle, true, true}, // never ready
    };
    const waiting::Handle others[] = {other.read};
    waiting::Woken woken = waiting::ForAnyOf(own, others, 1000);
    EXPECT_FALSE(woken.failed);
    EXPECT_FALSE(woken.others);
    EXPECT_TRUE(own[0].readable && !own[0].hungUp && !own[0].writable);
    EXPECT_FALSE(own[1].readable || own[1].writable || own[1].hungUp);
    EXPECT_TRUE(own[2].writable && !own[2].readable);
    EXPECT_TRUE(own[3].readable && own[3].hungUp);
    EXPECT_FALSE(own[4].readable || own[4].writable || own[4].hungUp);

    ASSERT_EQ(write(other.write, "y", 1), 1);
    waiting::Watched quiet[] = {{empty.read}};
    woken = waiting::ForAnyOf(quiet, others, 1000);
    EXPECT_TRUE(woken.others);
    EXPECT_FALSE(quiet[0].readable);
}

// The handler has to exist although it does nothing: an ignored signal would not interrupt the
// wait, and the default action of SIGALRM would end the process.
void Nothing(int) {}

TEST(Wait, ASignalHandlerEndsTheWaitWithNothingFoundAndNoFailure) {
    struct sigaction action {
    }, before{};
    action.sa_handler = Nothing; // no SA_RESTART: the wait is interrupted
    sigaction(SIGALRM, &action, &before);
    Pipe quiet;
    waiting::Watched own[] = {{quiet.read}};
    // The signal is due after one second, well inside the five-second limit.
    alarm(1);
    const waiting::Woken woken = waiting::ForAnyOf(own, {}, 5000);
    // Cancels an alarm still pending before the old action returns, since that may be the default
    // one, which kills the process.
    alarm(0);
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_FALSE(woken.failed);
    EXPECT_FALSE(woken.others);
    EXPECT_FALSE(own[0].readable);
}

// One run of the answer wait: the bytes sent and whether the line then hangs up, followed by the
// expected answers, the keys handed out and the text kept for a later call.
struct AnswerCase {
    const char* name;
    std::string sent;
    bool hangUp;
    bool deviceAttributes, sixel;
    std::string keys, pending;
};

// Lets GoogleTest show a case by its name in messages instead of dumping the bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerWait : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerWait, KeepsKeysApartFromAnswers) {
    const AnswerCase& c = GetParam();
    Pipe terminal;
    // Everything is in the pipe before the wait starts, so the outcome does not depend on how the
    // bytes are timed.
    ASSERT_EQ(write(terminal.write, c.sent.data(), c.sent.size()),
              static_cast<ssize_t>(c.sent.size()));
    if (c.hangUp) {
        close(terminal.write);
        terminal.write = -1;
    }
    std::string pending, keys;
    termreply::Answers answers;
    const bool open = ttyio::AwaitAnswers(terminal.read, 50, pending, answers, keys);
    // False stands for a hang-up; running out of time still returns true.
    EXPECT_EQ(open, !c.hangUp);
    EXPECT_EQ(answers.deviceAttributes, c.deviceAttributes);
    EXPECT_EQ(answers.sixel, c.sixel);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(pending, c.pending);
}

// In the first case the 4 in "62;4" announces sixel, while k and q on either side come out as
// keys. The same cut-off "\x1b[?62" ends in two places: it stays pending while the terminal is
// open, as the rest may still arrive, and goes to the keys after a hang-up.
INSTANTIATE_TEST_SUITE_P(Pipe, AnswerWait,
                         ::testing::Values(AnswerCase{"KeysAroundTheAnswer", "k\x1b[?62;4cq", false,
                                                      true, true, "kq", ""},
                                           AnswerCase{"NoAnswerInTime", "ab", false, false, false,
                                                      "ab", ""},
                                           AnswerCase{"AnAnswerCutOffStaysPending", "\x1b[?62",
                                                      false, false, false, "", "\x1b[?62"},
                                           AnswerCase{"AHangUpEndsItAndKeepsWhatCame", "\x1b[?62",
                                                      true, false, false, "\x1b[?62", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalWrite, WritesEveryByteOrSaysWhyNot) {
    Pipe out;
    EXPECT_EQ(ttyio::WriteAll(out.write, "bytes"), 0);
    char got[8] = {};
    EXPECT_EQ(read(out.read, got, sizeof got), 5);
    close(out.read);
    out.read = -1;
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process;
    // ignored, it lets the write fail with EPIPE, the value returned here.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(ttyio::WriteAll(out.write, "more"), EPIPE);
}

} // namespace
