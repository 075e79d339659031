/* In the test guest: runs a program on a virtual console as its controlling terminal and
 * reports how it ended, tells a virtual console's display and keyboard modes, and reads
 * what its keyboard types. Output goes to the standard output, one line each.
 *   vtrun run TTY PROGRAM [ARGS...]   "started PID", then "exit N" or "signal N"
 *   vtrun state TTY                   "display text|graphics keyboard xlate|unicode|..."
 *   vtrun keys TTY COUNT              reads COUNT bytes in at most 20 s: "keys HEX..."
 *   vtrun hangup TTY                  hangs the terminal up, as when its line goes away
 *   vtrun hold CARD TTY               shows a picture of its own on the DRM card, TTY in
 *                                     graphics mode, and holds the card open with master given
 *                                     up, as a program that starts another on its console
 *                                     does: "shows FB WxH" (what the CRTC scans out), "holding";
 *                                     on SIGUSR1 "shows FB WxH" again, then TTY back in text
 *                                     mode, and it ends
 *   vtrun master CARD                 opens the DRM card first and keeps its master, showing
 *                                     nothing, as a display server does: "master" (or
 *                                     "master: WHY"); on SIGUSR1 it closes the card and ends
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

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

/* The first connected connector of `card` (the caller frees it) and the CRTC that its
 * encoder drives now (0: none), or NULL. */
static drmModeConnector* first_connected(int card, unsigned* crtc) {
    drmModeRes* res = drmModeGetResources(card);
    drmModeConnector* found = NULL;
    for (int i = 0; res && i < res->count_connectors && !found; ++i) {
        drmModeConnector* c = drmModeGetConnectorCurrent(card, res->connectors[i]);
        if (c && c->connection == DRM_MODE_CONNECTED && c->count_modes > 0)
            found = c;
        else if (c)
            drmModeFreeConnector(c);
    }
    if (res) drmModeFreeResources(res);
    drmModeEncoder* e = found ? drmModeGetEncoder(card, found->encoder_id) : NULL;
    *crtc = e ? e->crtc_id : 0;
    if (e) drmModeFreeEncoder(e);
    return found;
}

/* "shows FB WxH": the frame buffer and mode that `crtc` scans out ("shows 0 none": off). */
static void shows(int card, unsigned crtc) {
    drmModeCrtc* c = drmModeGetCrtc(card, crtc);
    if (c && c->mode_valid)
        printf("shows %u %ux%u\n", c->buffer_id, c->mode.hdisplay, c->mode.vdisplay);
    else
        printf("shows %u none\n", c ? c->buffer_id : 0);
    if (c) drmModeFreeCrtc(c);
    fflush(stdout);
}

static int hold(const char* path, const char* tty) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, NULL);
    int vt = open(tty, O_RDWR | O_NOCTTY);
    int card = open(path, O_RDWR | O_CLOEXEC); /* the card's first opener: its master */
    unsigned crtc = 0;
    drmModeConnector* c = card >= 0 ? first_connected(card, &crtc) : NULL;
    if (vt < 0 || c == NULL || crtc == 0) {
        printf("hold: no console, card or connected connector\n");
        return 1;
    }
    /* A mode other than the one the connector prefers (the demo's) where it has one, so
     * that the mode given back is told from the demo's. */
    drmModeModeInfo preferred = c->modes[0], mode;
    for (int i = 0; i < c->count_modes; ++i)
        if (c->modes[i].type & DRM_MODE_TYPE_PREFERRED) preferred = c->modes[i];
    mode = preferred;
    for (int i = 0; i < c->count_modes; ++i) {
        if (c->modes[i].hdisplay != preferred.hdisplay ||
            c->modes[i].vdisplay != preferred.vdisplay) {
            mode = c->modes[i];
            break;
        }
    }
    unsigned connector = c->connector_id, fb = 0;
    drmModeFreeConnector(c);
    struct drm_mode_create_dumb dumb = {.width = mode.hdisplay, .height = mode.vdisplay, .bpp = 32};
    int ok = drmIoctl(card, DRM_IOCTL_MODE_CREATE_DUMB, &dumb) == 0;
    ok = ok &&
         drmModeAddFB(card, dumb.width, dumb.height, 24, 32, dumb.pitch, dumb.handle, &fb) == 0;
    /* In graphics mode the kernel's console leaves the screen alone (in text mode it puts
     * its own frame buffer back when the demo gives text mode back). */
    ok = ok && ioctl(vt, KDSETMODE, KD_GRAPHICS) == 0;
    ok = ok && drmModeSetCrtc(card, crtc, fb, 0, 0, &connector, 1, &mode) == 0;
    ok = ok && drmDropMaster(card) == 0;
    if (!ok) {
        printf("hold: %s\n", strerror(errno));
        ioctl(vt, KDSETMODE, KD_TEXT);
        return 1;
    }
    shows(card, crtc);
    printf("holding\n");
    fflush(stdout);
    int sig = 0;
    sigwait(&usr1, &sig);
    shows(card, crtc);
    close(vt); /* hung up when the run's session ended: opened anew */
    vt = open(tty, O_RDWR | O_NOCTTY);
    ioctl(vt, KDSETMODE, KD_TEXT);
    close(card); /* its frame buffer goes with it */
    return 0;
}

static int master(const char* path) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, NULL);
    int card = open(path, O_RDWR | O_CLOEXEC); /* the card's first opener: its master */
    if (card < 0 || !drmIsMaster(card)) {
        printf("master: %s\n", card < 0 ? strerror(errno) : "not the DRM master");
        return 1;
    }
    printf("master\n");
    fflush(stdout);
    int sig = 0;
    sigwait(&usr1, &sig);
    close(card);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "run") == 0) return run(argv[2], argv + 3);
    if (argc == 3 && strcmp(argv[1], "state") == 0) return state(argv[2]);
    if (argc == 4 && strcmp(argv[1], "keys") == 0) return keys(argv[2], atoi(argv[3]));
    if (argc == 3 && strcmp(argv[1], "hangup") == 0) return hangup(argv[2]);
    if (argc == 4 && strcmp(argv[1], "hold") == 0) return hold(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "master") == 0) return master(argv[2]);
    fprintf(stderr,
            "usage: vtrun run TTY PROGRAM [ARGS...] | state TTY | keys TTY COUNT | hangup TTY"
            " | hold CARD TTY | master CARD\n");
    return 2;
}
