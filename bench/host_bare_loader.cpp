// The baseline of the host start-up benchmark: a program that only loads the libraries it is
// given and exits (0 when every one loaded).
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (dlopen(argv[i], RTLD_NOW | RTLD_LOCAL) == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
    }
    return 0;
}
