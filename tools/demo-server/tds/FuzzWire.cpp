// libFuzzer entry: arbitrary client bytes through packet reassembly and every request parser.
// Any outcome but ProtocolError (a crash, a sanitizer report, another exception) is a finding.

#include "Fuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    demo::tds::parseClientBytes(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
