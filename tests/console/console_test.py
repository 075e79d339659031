#!/usr/bin/env python3
"""The demo on a Linux virtual console, for real: a QEMU guest per graphics device
(standard VGA at 1280 x 800, virtio graphics at 1920 x 1080), booted once each, the demo
started on /dev/tty1 as its controlling terminal. Each case checks the exact picture for
the run's generator state (from the FONTDEMO_DEBUG notes on the serial line, drawn by
hatchtext, scaled and centred as the mode says), how the run ends and its exit status,
and then that the console is back in text mode with its keyboard mode, that its keyboard
types, and that the console holds only what the demo wrote. One run is made while another
program shows its own picture on the card and holds it: afterwards that picture is shown
again. One is made while another program holds the card's DRM master: the console display
is not taken, saying why, and the next display is tried; with none left, the demo ends as
it does without graphics.

Usage: console_test.py --fontdemo PATH --hatchtext PATH --workdir DIR
A failed picture check writes DIR/NAME-actual.ppm, NAME-expected.ppm and NAME-diff.ppm.
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import guest  # noqa: E402
import pngfile  # noqa: E402

BANNER = "VELDIX01 - Font by Quolm Vantrisk - Yarrow Gleam"
TTY = "/dev/tty1"

# (graphics device, the mode it prefers, the whole-number scale that fits it)
DEVICES = [
    ("VGA,xres=1280,yres=800", "std-vga", 1280, 800, 1),
    ("virtio-gpu-pci,xres=1920,yres=1080", "virtio", 1920, 1080, 2),
]

# (case, how it is ended, exit report expected, what the console shows afterwards)
CASES = [
    ("key", "key", "exit 0", BANNER),
    ("enter", "enter", "exit 0", BANNER),
    ("ctrl-pause", "ctrl-pause", "exit 255", BANNER + " ^C"),
    ("sigterm", "sigterm", "signal 15", BANNER),
    ("hangup", "hangup", "signal 1|exit 1", BANNER),  # SIGHUP, or the hang-up read first
    # Another program shows a frame buffer of its own, its console in graphics mode, and
    # holds the card open with master given up for the run, as one that starts the demo
    # from its own screen does; a key ends the run. (On a console in text mode the kernel
    # puts its own frame buffer back whatever the demo leaves behind.)
    ("card-held", "key-card-held", "exit 0", BANNER),
    # Another program holds the card's DRM master (a display server, say) and shows
    # nothing: the demo may not set the display, so the console display is not taken and
    # the next one, the terminal, is tried, which a virtual console is not either; the
    # console keeps its modes and shows why the demo ended.
    ("master-held", "master-held", "exit 1",
     BANNER + " BGI Error: Graphics not initialized (use InitGraph)"),
    ("device-gone", "remove-device", "exit 1", BANNER),  # last: the device stays away
]

failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


def placed(screen_rgb, width, height, scale):
    """The 640 x 480 picture at `scale`, centred in width x height, black around it."""
    left, top = (width - 640 * scale) // 2, (height - 480 * scale) // 2
    out = bytearray(width * height * 3)
    for sy in range(480):
        row = bytearray()
        for sx in range(640):
            row += screen_rgb[(sy * 640 + sx) * 3:(sy * 640 + sx) * 3 + 3] * scale
        for k in range(scale):
            at = ((top + sy * scale + k) * width + left) * 3
            out[at:at + len(row)] = row
    return bytes(out)


def diff_picture(a, b):
    return bytes(255 if a[i] != b[i] else 0 for i in range(len(a)))


def check_picture(g, name, args, state, width, height, scale):
    ref = os.path.join(args.workdir, f"{name}-reference.png")
    subprocess.run([args.hatchtext, "--demo", "--state", str(state), "-o", ref], check=True)
    _, _, screen_rgb = pngfile.read_palette_png(ref)
    want = placed(screen_rgb, width, height, scale)
    shot = os.path.join(args.workdir, f"{name}-screen.ppm")
    end = time.monotonic() + 60  # the emulated machine may still be drawing, on a loaded host
    while True:
        w, h, got = g.screendump(shot)
        if (w, h) == (width, height) and got == want:
            return True
        if time.monotonic() > end:
            break
        time.sleep(0.5)
    actual = os.path.join(args.workdir, f"{name}-actual.ppm")
    expected = os.path.join(args.workdir, f"{name}-expected.ppm")
    guest.write_ppm(actual, w, h, got)
    guest.write_ppm(expected, width, height, want)
    message = f"{name}: the screen is not the picture of generator state {state}"
    if (w, h) == (width, height):
        diff = os.path.join(args.workdir, f"{name}-diff.ppm")
        guest.write_ppm(diff, w, h, diff_picture(got, want))
        bad = sum(1 for i in range(0, len(got), 3) if got[i:i + 3] != want[i:i + 3])
        message += f" ({bad} pixels differ; see {actual}, {expected}, {diff})"
    else:
        message += f" (screen {w} x {h}, wanted {width} x {height}; see {actual})"
    fail(message)
    return False


def console_text(g):
    out = g.run(f"cat /dev/vcs{TTY[-1]}; echo")
    return " ".join(out.replace("\0", " ").split())  # cells never written (a resize) are NUL


def check_console(g, name, before, shows):
    state = g.run(f"vtrun state {TTY}").strip()
    if state != before:
        fail(f"{name}: afterwards the console is '{state}', before it was '{before}'")
    text = console_text(g)
    if text != shows:
        fail(f"{name}: the console shows {text[:400]!r}, the demo wrote {shows!r}")
    # Its keyboard types again: two letters pressed through the monitor arrive as bytes.
    at = g.send(f"vtrun keys {TTY} 2")
    g.expect(r"ready", 30, at)
    g.monitor("sendkey h")
    g.monitor("sendkey i")
    m = g.expect(r"keys([ 0-9a-f]*)\r?\n", 40, at)
    if m.group(1).decode().strip() != "68 69":
        fail(f"{name}: afterwards the keyboard typed {m.group(1).decode().strip()!r}, not 'h', 'i'")
    g.done(at, 30)


def hold_card(g, name):
    """Starts the program that holds the card (vtrun hold); returns its pid and what the
    CRTC shows, or None when it could not."""
    at = g.send(f"vtrun hold /dev/dri/card0 {TTY} & echo holder $!")
    pid = int(g.expect(r"holder (\d+)\r?\n", 30, at).group(1))
    held = g.expect(r"(holding|hold: .*)\r?\n", 30, at).group(1).decode()
    if held != "holding":
        fail(f"{name}: the card cannot be held: {held}")
        return None
    return pid, g.expect(r"shows (.*?)\r?\n", 30, at).group(1).decode()


def hold_master(g, name):
    """Starts the program that holds the card's DRM master (vtrun master); returns its pid,
    or None when it could not."""
    at = g.send("vtrun master /dev/dri/card0 & echo holder $!")
    pid = int(g.expect(r"holder (\d+)\r?\n", 30, at).group(1))
    held = g.expect(r"(master|master: .*)\r?\n", 30, at).group(1).decode()
    if held != "master":
        fail(f"{name}: the card's master cannot be held: {held}")
        return None
    return pid


def release_card(g, name, holder):
    """Ends the program that holds the card, which says what the CRTC shows now."""
    pid, before = holder
    at = g.send(f"kill -USR1 {pid}; wait {pid}")
    after = g.expect(r"shows (.*?)\r?\n", 30, at).group(1).decode()
    g.done(at, 30)
    if after != before:
        fail(f"{name}: afterwards the CRTC shows frame buffer and mode {after!r}, "
             f"before the run {before!r}")


def run_case(g, args, device, case):
    label, width, height, scale = device[1], device[2], device[3], device[4]
    name, how, ending, shows = case
    name = f"{label}-{name}"
    print(f"case {name}", flush=True)
    g.run(f"printf '\\033c' > {TTY}")  # an empty console: what it shows later is the demo's
    holder = master = None
    if how == "key-card-held":
        holder = hold_card(g, name)
        if holder is None:
            return
    if how == "master-held":
        master = hold_master(g, name)
        if master is None:
            return
    at = g.send(f"FONTDEMO_DEBUG=1 vtrun run {TTY} /fontdemo &")
    pid = int(g.expect(r"started (\d+)\r?\n", 60, at).group(1))
    note = g.expect(r"display kmsdrm: (.*)\r?\n", 60, at)
    taken = note.group(1).decode()
    if master is not None:
        want_taken = "not taken: card0: another program has the display (not the DRM master)"
    else:
        want_taken = f"taken, card0, Virtual-1, {width} x {height}"
    if taken.strip() != want_taken:
        fail(f"{name}: display kmsdrm: {taken.strip()} (wanted: {want_taken})")
    if master is not None:
        # The next display is tried: the terminal's graphics query, which a virtual console
        # answers without sixel.
        nxt = g.expect(r"display (\w+)(?: \(.*?\))?: (.*)\r?\n", 60, note.end())
        if nxt.group(1).decode() != "terminal":
            fail(f"{name}: after kmsdrm the display {nxt.group(1).decode()} was tried, "
                 f"not the terminal")
    else:
        placed = g.expect(r"display kmsdrm: (card0, .*)\r?\n", 60, at).group(1).decode()
        want_placed = f"card0, Virtual-1, {width} x {height}, the picture at {scale}x"
        if placed.strip() != want_placed:
            fail(f"{name}: display kmsdrm: {placed.strip()} (wanted: {want_placed})")
        state = int(g.expect(r"random generator state (\d+) ", 60, at).group(1))
        check_picture(g, name, args, state, width, height, scale)
    if how == "key":
        g.monitor("sendkey shift")  # a modifier alone is no key
        g.monitor("sendkey ctrl")
        time.sleep(1)
        if re.search(rb"(exit|signal) \d+", g.buf[at:]):
            fail(f"{name}: a modifier alone ended the demo")
        g.monitor("sendkey a")
    elif how == "key-card-held":
        g.monitor("sendkey a")
    elif how == "enter":
        g.monitor("sendkey ret")
    elif how == "ctrl-pause":
        g.monitor("sendkey ctrl-pause")
    elif how == "sigterm":
        g.run(f"kill -TERM {pid}")
    elif how == "hangup":
        g.run(f"vtrun hangup {TTY}")
    elif how == "remove-device":
        g.run("echo 1 > $(realpath /sys/class/drm/card0/device)/remove")
    try:
        got = g.expect(r"((exit|signal) \d+)\r?\n", 60, at).group(1).decode()
    except TimeoutError:
        where = g.run(f"grep -E 'Name|State|PPid|SigBlk|SigIgn|SigCgt' /proc/{pid}/status; "
                      f"cat /proc/{pid}/wchan; echo; cat /proc/{pid}/stack; "
                      f"cat /proc/{pid}/task/*/children; ps -o pid,ppid,stat,args", 30)
        raise TimeoutError(f"{name}: the demo did not end; in the guest it is at:\n{where}")
    if not re.fullmatch(ending, got):
        fail(f"{name}: the demo ended with {got}, wanted {ending}")
    g.done(at, 30)
    if holder is not None:
        release_card(g, name, holder)
    if master is not None:
        g.run(f"kill -USR1 {master}; wait {master}")
    check_console(g, name, g.before, shows)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--fontdemo", required=True)
    p.add_argument("--hatchtext", required=True)
    p.add_argument("--workdir", required=True)
    args = p.parse_args()
    os.makedirs(args.workdir, exist_ok=True)
    initramfs, release = guest.build_initramfs(args.workdir, {"fontdemo": args.fontdemo})
    for device in DEVICES:
        started = time.monotonic()
        g = guest.Guest(args.workdir, initramfs, release, device[0],
                        os.path.join(args.workdir, f"{device[1]}-serial.log"))
        try:
            g.expect(r"GUEST READY.*\n", 180)
            g.before = g.run(f"vtrun state {TTY}").strip()
            for case in CASES:
                run_case(g, args, device, case)
        except TimeoutError as e:
            fail(f"{device[1]}: {e}")
        finally:
            g.close()
        print(f"{device[1]}: {time.monotonic() - started:.1f} s "
              f"({'KVM' if g.kvm else 'TCG'})", flush=True)
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print("all console checks passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
