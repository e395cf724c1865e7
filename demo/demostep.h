#pragma once

// Named moments of a command, where a test has the demo receive a signal:
// PARLO_DEMO_SIGNAL_AT names the step, and a signal number after a colon
// ("drive-key-moved:1"; SIGTERM when none is given). The signal goes
// through the demo's own handling, and the step waits for it to end the
// demo, so what it finds is what the command had done by then, exactly.
class DemoStep final
{
public:
    static void reached(const char* step);
};
