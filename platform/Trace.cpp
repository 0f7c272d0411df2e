/*
 * Text is formatted in full before the lock is taken; Emit then passes it, under the lock shared
 * with SetTraceSink, to the sink or, without one, to standard error if that is enabled.
 */
#include "Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex& SinkLock()
{
    static std::mutex lock;
    return lock;
}

TraceSink& Sink()  // guarded by SinkLock()
{
    static TraceSink sink;
    return sink;
}

void Emit(const std::string& text)
{
    // Held while the sink runs, so a sink must not trace or install another sink: the mutex is not
    // recursive.
    std::lock_guard<std::mutex> guard(SinkLock());
    if (Sink()) {
        Sink()(text);
        return;
    }
    // Read once, at the first text that finds no sink; later changes of the variable have no
    // effect.
    static const bool toStderr = std::getenv("VISTREL_TRACE") != nullptr;
    if (toStderr)
        std::fputs(text.c_str(), stderr);
}

std::string Format(const char* format, va_list args)
{
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and `args` stays fresh for the
    // second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string text(static_cast<size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

}  // namespace

void Trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    Emit(text);
}

void TraceAt(const char* source, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "%s(%d): ", source, line);
    Emit(prefix + text);
}

TraceSink SetTraceSink(TraceSink sink)
{
    std::lock_guard<std::mutex> guard(SinkLock());
    TraceSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}
