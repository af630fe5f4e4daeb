// The carrier of the Qt precompiled header for libraries: compiled only so the header is built once.
