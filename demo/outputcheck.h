#pragma once

// What a command prints on standard output is part of its job: when it
// could not be written (a full disk, /dev/full, standard output closed),
// the demo host says so on standard error and exits non-zero instead of
// reporting success. A reader that stopped early is no fault of the
// command: that stays the quiet 128 + SIGPIPE.
class OutputCheck final
{
public:
    // First thing in main. A closed standard output gets a stand-in that
    // refuses every write, so that no file the demo opens later takes its
    // number and receives the output.
    static void install();

    // Once the command has ended: the status it ended with, else the one
    // its lost output makes it.
    static int finish(int status);
};
