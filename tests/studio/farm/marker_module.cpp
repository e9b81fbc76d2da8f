// SPDX-License-Identifier: MIT
// A shared library that leaves a mark when it is loaded: its constructor creates the file
// TERVANE_TEST_MARKER names. A manifest naming it as the module shows whether the farm ever
// loads a library it was not told to load.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void LeaveMark() {
    const char* marker = getenv("TERVANE_TEST_MARKER");
    if (!marker) return;
    int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const char text[] = "loaded\n";
    if (write(fd, text, sizeof text - 1) < 0) {
    }
    close(fd);
}
