# Sourced by the scripts that build the Windows programs and the libraries built from
# Debian's sources (package-windows, test-windows, windows-libs, web-libs): sets
# capped_jobs, the number of parallel jobs for such a build: HATCH_JOBS when it is set,
# else the machine's cores, at most 8.
# shellcheck shell=bash
capped_jobs=${HATCH_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
