// Notes the platform layer leaves for the program's log: the original text
// of a failure that reaches the user in Polish words of its own (SQLite's
// "database is locked", for instance). The platform has no log of its own;
// the log module of the foundation installs itself as the sink
// (RegisterPlatformDiagnostics in foundation/log.h). Without a sink the
// notes are dropped.
//
// Any thread may report or replace the sink.
#pragma once

#include <functional>
#include <string>

namespace trelvik {

using TDiagnosticSink = std::function<void(const std::string& text)>;

// Replaces the sink; an empty function removes it.
void SetDiagnosticSink(TDiagnosticSink sink);
// Hands the text to the sink; never raises (a failing sink is ignored).
void ReportDiagnostic(const std::string& text);

}  // namespace trelvik
