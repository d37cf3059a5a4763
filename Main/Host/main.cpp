// Entry point of the host program BrontheimVoice.
#include "Main/Host/HostMain.h"

int main() {
    return DidaruzuDovodoro::runHost();
}
