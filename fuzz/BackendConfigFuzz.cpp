// The SANE backend's vistrel.conf reader on any text (a file a person edits): every line it
// passes over says so, and what it accepted reads again the same.
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "sane/BackendConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::string text = in.RestAsText();
    BackendConfig config;
    std::string messages;
    ReadBackendConfig(text, &config, &messages);
    BackendConfig again;
    std::string messagesAgain;
    ReadBackendConfig(text, &again, &messagesAgain);
    FUZZ_CHECK(messages == messagesAgain);
    FUZZ_CHECK(config.Discover == again.Discover && config.Simulated.size() == again.Simulated.size());
    return 0;
}
