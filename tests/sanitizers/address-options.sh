# shellcheck shell=bash
# Sourced by the runs under AddressSanitizer (scripts/test, scripts/fuzz): the options of the
# address, leak and undefined-behaviour checkers, and the leak suppressions.
#
# intercept_tls_get_addr=0: the sanitizer runtimes of GCC 12 and clang 14 take a thread-local
# block of a loaded library whose address lies 16 bytes past a page boundary for the header of a
# C library older than 2.25, read a range from the words before it, and the leak checker's scan
# at exit crashes on it ("Tracer caught signal 11") after every test has passed. Without the
# interceptor each block is still scanned: the C library allocates it on the heap and points to
# it from the thread's static block.
_vlm_sanitizers="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS="suppressions=$_vlm_sanitizers/lsan.supp:print_suppressions=0"
unset _vlm_sanitizers
