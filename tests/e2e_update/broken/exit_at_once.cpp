// A "next version" that ends at once with status 1, as a build that cannot even read its own
// configuration would. The update tests publish it in place of the shell's executable, with the
// real one kept beside it as <its path>.real: given the restore mode's flag first, as after an
// elevated update that did not come up, it runs that one instead, a version whose window fails
// but whose privileged modes still work.
#include <unistd.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc > 1 && argv[0][0] == '/' && std::strcmp(argv[1], "--restore-previous") == 0) {
        const std::string real = std::string(argv[0]) + ".real";
        execv(real.c_str(), argv);
    }
    return 1;
}
