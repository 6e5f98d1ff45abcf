// setupc.exe: loads setup.dll from its own folder and hands it the command line.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    char self[PATH_MAX];
    // readlink adds no terminating zero, so only the count it returns says where the path ends.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fputs("setupc: cannot find its own folder\n", stderr);
        return 2;
    }
    std::string dir(self, static_cast<std::size_t>(n));
    // Keeps the last slash: "/opt/tool/setupc.exe" becomes "/opt/tool/", and the library name can
    // be appended directly.
    dir.erase(dir.rfind('/') + 1);
    const std::string library = dir + "setup.dll";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "setupc: cannot load %s: %s\n", library.c_str(), ::dlerror());
        return 2;
    }
    using Entry = int (*)(int, char**);
    // The lookup works by plain name because the library exports the function as extern "C".
    // Failures up to here exit with 2, while errors the library reports give 1.
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "portolan_setupc_main"));
    if (entry == nullptr) {
        std::fprintf(stderr, "setupc: %s has no entry point\n", library.c_str());
        return 2;
    }
    return entry(argc, argv);
}
