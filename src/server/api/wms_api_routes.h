// The terminal's endpoints of every feature, registered from one place: the
// count routes, the task routes, the endpoint modules in their start order
// and the terminal's own routes (registration, login, company choice,
// look-ups, moves). The program (server/program/program_units.h) calls this
// after registering the schemas; a test registers only the feature it
// talks to (RegisterCountRoutes, RegisterTaskRoutes,
// RegisterWmsTerminalRoutes).
#pragma once

namespace trelvik {

// Idempotent.
void RegisterWmsApiRoutes();

}  // namespace trelvik
