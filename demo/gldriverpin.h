#pragma once

// Mesa's GL driver keeps a few allocations in its own data to the end. When
// Qt closes the display Mesa unloads the driver without freeing them, and
// LeakSanitizer, which checks after that, reports them as leaks whose frames
// it cannot even name. Kept loaded, the driver's data still holds them, so
// the check sees only leaks of the process's own. Built into the sanitizer
// build only, where it pins the drivers just before Qt closes the display.
class GlDriverPin final
{
public:
    // Keeps every GL driver loaded now in memory until the process ends.
    static void pinLoaded();
};
