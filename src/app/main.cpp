// Process entry: everything happens in the assembly.
#include "app/application.h"
#include "platform/backend.h"

int main() { return zenak::run_application(&zenak::platform::create_platform); }
