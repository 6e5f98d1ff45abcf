// Linked into every test program of a sanitizer build. Fontconfig and Tcl keep caches for the
// life of the process on purpose; their leak reports would hide ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libtcl8.6.so\n"
           "leak:libtk8.6.so\n";
}
