// A fuzz target with two planted faults, for checking that the fuzz runner stops on a
// sanitizer finding and shows its report: an input that starts with "ubsan" overflows a
// signed integer, one that starts with "asan" reads past the end of a heap block. Every
// other input does nothing.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.starts_with("ubsan")) {
        volatile int largest = INT_MAX;
        volatile int sum = largest + static_cast<int>(size);
        (void)sum;
    } else if (input.starts_with("asan")) {
        auto* copy = new std::uint8_t[size];
        std::memcpy(copy, data, size);
        volatile std::uint8_t past = copy[size];
        (void)past;
        delete[] copy;
    }
    return 0;
}
