// Entry point. The assembly of the application lands with the desktop shell.
#include <cstdio>

int main() {
    std::puts("Zenak Terminal");
    return 0;
}
