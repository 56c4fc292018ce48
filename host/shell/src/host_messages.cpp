/*
 * Gives the system-wide window message number registered for a name.
 */
#include "shell/host_messages.h"

#include "platform/window.h"

namespace hostmsg {

UINT Number(const char* name) {
    return RegisterWindowMessageA(name);
}

} // namespace hostmsg
