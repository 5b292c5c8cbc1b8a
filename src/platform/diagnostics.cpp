/*
 * Keeps one process-wide sink behind a mutex and passes diagnostic texts to it.
 */
#include "platform/diagnostics.h"

#include <mutex>

namespace trelvik {
namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

TDiagnosticSink& Sink() {
  static TDiagnosticSink sink;
  return sink;
}

}  // namespace

void SetDiagnosticSink(TDiagnosticSink sink) {
  std::lock_guard<std::mutex> guard(SinkLock());
  Sink() = std::move(sink);
}

void ReportDiagnostic(const std::string& text) {
  TDiagnosticSink sink;
  {
    // Only the copy is made under the lock; a sink that itself reports or replaces the sink
    // therefore does not deadlock.
    std::lock_guard<std::mutex> guard(SinkLock());
    sink = Sink();
  }
  if (!sink) return;
  try {
    sink(text);
  } catch (...) {
  }
}

}  // namespace trelvik
