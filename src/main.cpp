/*
 * Hands the process arguments, program name first, to start_app as strings.
 */
#include <string>
#include <vector>

#include "start_app.h"

int main(int argc, char** argv) {
    halvane::start_app(std::vector<std::string>(argv, argv + argc));
}
