// The trace channel: diagnostics that never reach the user.
//
// Silent by default; written to standard error when the environment variable VISTREL_TRACE
// is set; a test can install a sink to capture the lines. Callable from any thread.
#pragma once

#include <functional>
#include <string>

// printf-style; the text is passed on as formatted, newlines included.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs a sink that receives every traced text (replacing standard error); an empty
// function removes it. Returns the previous sink.
using TraceSink = std::function<void(const std::string&)>;
TraceSink SetTraceSink(TraceSink sink);

// Diagnostic with the source name and line, the counterpart of the debug channel's
// "file(line): text" output.
#define VISTREL_TRACE_AT(source, ...) TraceAt(source, __LINE__, __VA_ARGS__)
void TraceAt(const char* source, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
