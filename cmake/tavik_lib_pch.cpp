// The carrier of the libraries' precompiled header: a library of each flavour of flags.
