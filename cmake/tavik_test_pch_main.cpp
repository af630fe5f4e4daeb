// The carrier of the test binaries' precompiled header: an executable, as they are.
int main() { return 0; }
