// A "next version" that starts and then never shows its page, as a build that hangs in its
// start-up would: it waits for a signal that never comes. The update tests publish it in place
// of the shell's executable; the watching first shell must end it once its time to report is up.
#include <unistd.h>

int main() {
    for (;;) pause();
}
