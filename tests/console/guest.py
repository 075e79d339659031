"""A Linux guest in QEMU for the console tests and the console benchmark.

Builds an initramfs at test time (busybox-static, the DRM modules for standard VGA and
virtio graphics from the host's Debian kernel, the programs given and the shared libraries
they need, the helper vtrun, linked statically with libdrm), boots the host's kernel with
it, and offers the guest's shell on the serial line and QEMU's monitor (screendump,
sendkey). QEMU's own emulation (TCG) unless HATCH_GUEST_KVM=1 asks for KVM.
"""

import ctypes
import glob
import lzma
import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import time

MODULES = ["bochs", "virtio-gpu", "virtio_pci", "evdev"]

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp
for m in $(cat /modules.list); do insmod /modules/$m; done
i=0
while [ ! -e /dev/dri/card0 ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
stty -echo
echo "GUEST READY $(ls /dev/dri | tr '\n' ' ')"
while read -r line; do eval "$line"; echo "DONE $?"; done
echo "GUEST END"
poweroff -f
"""


def kernel_release():
    found = sorted(glob.glob("/boot/vmlinuz-*"))
    if not found:
        raise RuntimeError("no kernel in /boot (Debian's linux-image-amd64)")
    return found[-1][len("/boot/vmlinuz-"):]


def module_order(release):
    """The module files (relative to /lib/modules/RELEASE) to load, dependencies first."""
    base = f"/lib/modules/{release}"
    deps = {}
    with open(f"{base}/modules.dep") as f:
        for line in f:
            name, _, rest = line.partition(":")
            deps[name] = rest.split()
    by_name = {}
    for path in deps:
        stem = os.path.basename(path).split(".ko")[0]
        by_name[stem.replace("-", "_")] = path
    order = []

    def visit(path):
        if path in order:
            return
        for d in reversed(deps[path]):
            visit(d)
        order.append(path)

    for m in MODULES:
        path = by_name.get(m.replace("-", "_"))
        if path is None:
            raise RuntimeError(f"module {m} not found in {base}")
        visit(path)
    return base, order


def shared_libraries(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    libs = set()
    for line in out.splitlines():
        m = re.search(r"(/\S+)\s+\(0x", line)
        if m:
            libs.add(m.group(1))
    return libs


def loaded_libraries(program):
    """The libraries `program` loads with dlopen by a soname it holds (the demo's display
    libraries), with theirs: a guest has them as a machine with the package installed does."""
    with open(program, "rb") as f:
        sonames = set(m.decode() for m in re.findall(rb"lib[A-Za-z0-9_+-]+\.so\.[0-9]+", f.read()))
    cache = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    paths = {}
    for line in cache.splitlines():
        m = re.match(r"\s*(\S+) \((.*)\) => (\S+)", line)
        if m and m.group(1) in sonames and "x86-64" in m.group(2):
            paths.setdefault(m.group(1), m.group(3))
    libs = set()
    for path in paths.values():
        libs.add(path)
        libs |= shared_libraries(path)
    return libs


def write_cpio(path, entries):
    """entries: list of (name, mode, data or None for a directory, or a symlink target)."""
    with open(path, "wb") as out:
        ino = 1
        for name, mode, data in entries + [("TRAILER!!!", 0, b"")]:
            data = data or b""
            name_bytes = name.encode() + b"\0"
            header = "070701" + "".join(
                f"{v:08x}"
                for v in [ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name_bytes), 0]
            )
            out.write(header.encode() + name_bytes)
            out.write(b"\0" * ((4 - (110 + len(name_bytes)) % 4) % 4))
            out.write(data)
            out.write(b"\0" * ((4 - len(data) % 4) % 4))
            ino += 1


def build_initramfs(workdir, programs):
    """programs: {name in the guest's root: host path}. Returns the initramfs path."""
    release = kernel_release()
    vtrun = os.path.join(workdir, "vtrun")
    here = os.path.dirname(os.path.abspath(__file__))
    drm = subprocess.run(["pkg-config", "--cflags", "--libs", "--static", "libdrm"],
                         capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["gcc", "-static", "-O2", "-o", vtrun, os.path.join(here, "vtrun.c")] + drm,
                   check=True)
    files = {"/bin/busybox": "/bin/busybox", "/bin/vtrun": vtrun}
    for name, host in programs.items():
        files["/" + name] = host
        for lib in shared_libraries(host) | loaded_libraries(host):
            files[lib] = lib
    dirs, entries = set(), []

    def add_dirs(path):
        parts = path.strip("/").split("/")[:-1]
        for i in range(1, len(parts) + 1):
            d = "/".join(parts[:i])
            if d not in dirs:
                dirs.add(d)
                entries.append((d, 0o040755, None))

    for d in ["proc", "sys", "dev", "tmp", "modules", "bin"]:
        add_dirs("/" + d + "/x")
    base, order = module_order(release)
    names = []
    for rel in order:
        with open(f"{base}/{rel}", "rb") as f:
            data = f.read()
        if rel.endswith(".xz"):
            data = lzma.decompress(data)
        name = os.path.basename(rel).split(".ko")[0] + ".ko"
        names.append(name)
        entries.append(("modules/" + name, 0o100644, data))
    entries.append(("modules.list", 0o100644, "\n".join(names).encode() + b"\n"))
    entries.append(("init", 0o100755, INIT.encode()))
    for guest, host in sorted(files.items()):
        add_dirs(guest)
        real = os.path.realpath(host)
        with open(real, "rb") as f:
            entries.append((guest.lstrip("/"), 0o100755, f.read()))
    # The loader where the programs look for it.
    for loader in ["/lib64/ld-linux-x86-64.so.2"]:
        if loader not in files and os.path.exists(loader):
            add_dirs(loader)
            with open(os.path.realpath(loader), "rb") as f:
                entries.append((loader.lstrip("/"), 0o100755, f.read()))
    path = os.path.join(workdir, "initramfs.cpio")
    write_cpio(path, entries)
    return path, release


def described(returncode):
    """A return code of subprocess as "exit N" or "signal N"."""
    return f"signal {-returncode}" if returncode < 0 else f"exit {returncode}"


def end_with_parent(parent):
    """In QEMU's process before exec: the kernel ends it when the test's process `parent`
    dies (the thread that started it: the main thread), so that a test killed at its
    time-out leaves no guest running; it ends at once if that has already happened."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() != parent:
        os._exit(126)


def kvm_wanted():
    """KVM only when HATCH_GUEST_KVM=1: where /dev/kvm opens, a guest may still hang under
    it (nested virtualisation), and QEMU's own emulation always works."""
    return os.environ.get("HATCH_GUEST_KVM", "") == "1" and os.access("/dev/kvm", os.R_OK | os.W_OK)


class Guest:
    def __init__(self, workdir, initramfs, release, graphics, log, cpus=1):
        self.workdir = workdir
        self.monitor_path = os.path.join(workdir, "monitor.sock")
        if os.path.exists(self.monitor_path):
            os.unlink(self.monitor_path)
        self.kvm = kvm_wanted()
        cmd = ["qemu-system-x86_64", "-m", "512", "-smp", str(cpus), "-no-reboot", "-display", "none",
               "-vga", "none", "-device", graphics,
               "-kernel", f"/boot/vmlinuz-{release}", "-initrd", initramfs,
               # no_timer_check: the kernel's check that the timer interrupt works wants
               # it within a time that emulation on a loaded host can miss, and panics.
               "-append", "console=ttyS0 quiet loglevel=3 panic=-1 no_timer_check",
               "-serial", "stdio", "-monitor", f"unix:{self.monitor_path},server=on,wait=off",
               "-nic", "none"]
        cmd += ["-accel", "kvm", "-cpu", "host"] if self.kvm else ["-accel", "tcg"]
        self.log_path = log
        self.log = open(log, "wb")
        self.cmd = cmd
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log,
                                     preexec_fn=lambda parent=os.getpid(): end_with_parent(parent))
        self.buf = b""
        self.serial_ended = False
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        # Ready once QEMU's monitor answers a command, on a generous limit: a loaded
        # machine may take long to start QEMU; the wait ends at once when QEMU ends.
        end = time.monotonic() + 120
        self.mon = None
        while self.mon is None:
            mon = socket.socket(socket.AF_UNIX)
            try:
                mon.connect(self.monitor_path)
                self.mon = mon
            except OSError:
                mon.close()
                if time.monotonic() > end:
                    self.fail_start("made no monitor socket within 120 s")
                try:
                    self.proc.wait(timeout=0.05)
                    self.fail_start("ended at start-up")
                except subprocess.TimeoutExpired:
                    pass
        self.monitor_reply()
        if "VM status" not in self.monitor("info status"):
            self.fail_start("does not answer on its monitor")

    def fail_start(self, what):
        """Stops QEMU and raises RuntimeError telling the start in full: how QEMU ended, the
        user and environment it ran as, its command and its whole log."""
        if self.proc.poll() is None:
            self.proc.kill()
        ended = described(self.proc.wait())
        self.log.flush()
        with open(self.log_path, "rb") as f:
            log = f.read().decode(errors="replace")
        env = "\n".join(f"  {k}={v}" for k, v in sorted(os.environ.items()))
        raise RuntimeError(f"QEMU {what} ({ended}); as uid {os.getuid()}, gid {os.getgid()}\n"
                           f"command: {' '.join(self.cmd)}\nenvironment:\n{env}\n"
                           f"its log ({len(log)} characters):\n{log or '(empty)'}")

    def _read(self):
        while True:
            data = self.proc.stdout.read1(4096)
            if not data:
                break
            self.log.write(data)
            self.log.flush()
            with self.lock:
                self.buf += data
                self.lock.notify_all()
        # The serial line's end: QEMU has ended, which a wait in expect hears at once.
        with self.lock:
            self.serial_ended = True
            self.lock.notify_all()

    def expect(self, pattern, timeout, start=0):
        """Waits for `pattern` in the serial output from offset `start`; returns the match."""
        regex = re.compile(pattern.encode())
        end = time.monotonic() + timeout
        with self.lock:
            while True:
                m = regex.search(self.buf, start)
                if m:
                    return m
                left = end - time.monotonic()
                if left <= 0 or self.serial_ended:
                    tail = self.buf[-2000:].decode(errors="replace")
                    if self.serial_ended:
                        try:
                            why = f"QEMU ended ({described(self.proc.wait(timeout=20))})"
                        except subprocess.TimeoutExpired:
                            why = "QEMU closed the serial line"
                    else:
                        why = f"not within {timeout} s"
                    raise TimeoutError(f"no {pattern!r} from the guest: {why}; "
                                       f"serial output ends:\n{tail}")
                self.lock.wait(left)

    def mark(self):
        with self.lock:
            return len(self.buf)

    def send(self, line):
        """Runs `line` in the guest's shell; returns the serial offset before it."""
        at = self.mark()
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        return at

    def done(self, at, timeout):
        """Waits for the whole line "DONE N" of the shell's command sent at offset `at`, so
        that what follows it in the serial output is the next command's (the line may come
        in pieces); returns the match."""
        return self.expect(r"DONE (\d+)\r?\n", timeout, at)

    def run(self, line, timeout=60):
        """Runs `line` in the guest's shell and returns its output (up to DONE)."""
        at = self.send(line)
        m = self.done(at, timeout)
        return self.buf[at:m.start()].decode(errors="replace")

    def monitor_reply(self):
        data = b""
        self.mon.settimeout(60)
        while not data.endswith(b"(qemu) "):
            chunk = self.mon.recv(4096)
            if not chunk:
                break
            data += chunk
        return data.decode(errors="replace")

    def monitor(self, command):
        self.mon.sendall(command.encode() + b"\n")
        return self.monitor_reply()

    def screendump(self, path):
        if os.path.exists(path):
            os.unlink(path)
        self.monitor(f"screendump {path}")
        return read_ppm(path)

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m:
        raise RuntimeError(f"{path}: not a PPM picture")
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, data[m.end():m.end() + w * h * 3]


def write_ppm(path, w, h, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(rgb))
