/* In the test guest: runs a program on a virtual console as its controlling terminal and
 * reports how it ended, tells a virtual console's display and keyboard modes, and reads
 * what its keyboard types. Output goes to the standard output, one line each.
 *   vtrun run TTY PROGRAM [ARGS...]   "started PID", then "exit N" or "signal N"
 *   vtrun state TTY                   "display text|graphics keyboard xlate|unicode|..."
 *   vtrun keys TTY COUNT              reads COUNT bytes in at most 20 s: "keys HEX..."
 *   vtrun hangup TTY                  hangs the terminal up, as when its line goes away
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

static int run(const char* tty, char** argv) {
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        setsid();
        int fd = open(tty, O_RDWR); /* a session leader's first terminal: its own */
        if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        if (fd > 1) close(fd);
        execv(argv[0], argv);
        _exit(127);
    }
    printf("started %d\n", (int)pid);
    fflush(stdout);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        printf("signal %d\n", WTERMSIG(status));
    else
        printf("exit %d\n", WEXITSTATUS(status));
    return 0;
}

static int state(const char* tty) {
    int fd = open(tty, O_RDWR | O_NOCTTY);
    int display = -1, keyboard = -1;
    if (fd < 0 || ioctl(fd, KDGETMODE, &display) != 0 || ioctl(fd, KDGKBMODE, &keyboard) != 0) {
        printf("state unknown\n");
        return 1;
    }
    const char* kb = keyboard == K_XLATE       ? "xlate"
                     : keyboard == K_UNICODE   ? "unicode"
                     : keyboard == K_MEDIUMRAW ? "mediumraw"
                     : keyboard == K_RAW       ? "raw"
                                               : "off";
    printf("display %s keyboard %s\n", display == KD_TEXT ? "text" : "graphics", kb);
    return 0;
}

static int keys(const char* tty, int count) {
    int fd = open(tty, O_RDWR | O_NOCTTY);
    struct termios saved, raw;
    if (fd < 0 || tcgetattr(fd, &saved) != 0) return 1;
    raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    tcsetattr(fd, TCSANOW, &raw);
    printf("ready\n");
    fflush(stdout);
    printf("keys");
    for (int got = 0; got < count;) {
        struct pollfd p = {fd, POLLIN, 0};
        unsigned char buf[64];
        if (poll(&p, 1, 20000) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i)
            printf(" %02x", buf[i]);
        got += (int)n;
    }
    printf("\n");
    tcsetattr(fd, TCSANOW, &saved);
    return 0;
}

static int hangup(const char* tty) {
    int fd = open(tty, O_RDWR | O_NOCTTY);
    return fd < 0 || ioctl(fd, TIOCVHANGUP, 0) != 0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "run") == 0) return run(argv[2], argv + 3);
    if (argc == 3 && strcmp(argv[1], "state") == 0) return state(argv[2]);
    if (argc == 4 && strcmp(argv[1], "keys") == 0) return keys(argv[2], atoi(argv[3]));
    if (argc == 3 && strcmp(argv[1], "hangup") == 0) return hangup(argv[2]);
    fprintf(stderr, "usage: vtrun run TTY PROGRAM [ARGS...] | state TTY | keys TTY COUNT | hangup TTY\n");
    return 2;
}
