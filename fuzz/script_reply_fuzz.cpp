// The stream-host script's reply, read from its captured output and error:
// every text that comes back (the reply's message, or the error) is valid
// UTF-8 whatever bytes the script printed. The first byte splits the rest
// into standard output and standard error.
#include "fuzz_support.h"
#include "stream_host/script.h"

using namespace orvo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = as_text(data + 1, size - 1);
    const std::size_t cut = rest.size() * data[0] / 255;
    auto reply = orvo::stream_host::parse_stream_host_reply(rest.substr(0, cut), rest.substr(cut));
    if (!reply) {
        check_utf8(reply.error(), "the reply's error");
        return 0;
    }
    if (reply->message) check_utf8(*reply->message, "the reply's message");
    return 0;
}
