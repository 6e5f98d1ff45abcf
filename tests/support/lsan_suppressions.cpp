// Linked into every test program of a sanitizer build. Fontconfig loads its configuration once per
// process and Tk's font cache keeps the fontconfig patterns of every font it opened until the
// display closes at exit; both are allocated inside fontconfig, which never calls back into our
// code, so a stack with a fontconfig frame is never one of our leaks. Tcl and Tk are deliberately
// not listed: our commands, timers and handlers run with their frames below ours, and a leak there
// must be reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
