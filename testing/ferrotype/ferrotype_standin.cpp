// Stands in for the Ferrotype program: does nothing until a signal ends it.
#include <unistd.h>

int main() {
    for (;;)
        pause();
}
