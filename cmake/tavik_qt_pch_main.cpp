// The carrier of the Qt precompiled header for test binaries: an executable, as they are.
int main() { return 0; }
