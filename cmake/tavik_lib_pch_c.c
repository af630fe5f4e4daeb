/* Gives the libraries' precompiled header its C form, for the libraries with C files. */
