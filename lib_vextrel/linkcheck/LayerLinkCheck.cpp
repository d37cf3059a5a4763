// Linked with one layer of the terminal library taken whole and nothing above it: the link fails
// when any object of the layer calls a function defined only above. Never run.
int main() {
    return 0;
}
