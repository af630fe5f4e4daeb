/* Gives the test binaries' precompiled header its C form, for the tests written in C. */
