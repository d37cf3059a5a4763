// Entry of the console tool Farwarden.
#include "Farwarden/Quib.h"

int main(int argc, char** argv) {
    return QUIB::runFarwarden(argc, argv);
}
