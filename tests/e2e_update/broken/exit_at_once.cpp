// A "next version" that ends at once with status 1, as a build that cannot even read its own
// configuration would. The update tests publish it in place of the shell's executable.
int main() { return 1; }
