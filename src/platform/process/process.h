#pragma once

// The child-process facility: the server runner, kill, the launchers, and the pure
// Windows rules for command lines and environments.

#include "platform/process/child_event.h"
#include "platform/process/child_process.h"
#include "platform/process/command_line.h"
#include "platform/process/environment.h"
#include "platform/process/launchers.h"
#include "platform/process/line_reader.h"
#include "platform/process/os_error.h"
