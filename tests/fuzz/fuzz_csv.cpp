// libFuzzer target for the CSV reader (see kinds_input.h for what one input does).
#include "kinds_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        quorvane::xls::fuzz::readCsvInput(data, size);
    } catch (const quorvane::Error&) {
        // A refused file: the expected outcome for most inputs.
    }
    return 0;
}
