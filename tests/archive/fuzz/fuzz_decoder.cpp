// libFuzzer target for one decoder (chosen at build time by BL_FUZZ_DECODER: 1 unshrink,
// 2 unreduce, 3 explode). Input: one parameter byte (the reduce factor or the implode flags),
// four bytes of uncompressed size (little-endian, taken modulo 4 MiB), then the stream. Beyond the
// sanitizers it checks that the output never passes the size and that a report ends the entry
// with exactly one message from the decoder.
#include "archive/Decoders.h"

#include <cstdio>
#include <cstdlib>

using namespace bl::archive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 5)
        return 0;
    const std::uint8_t parameter = data[0];
    const std::uint64_t declared = getLe32(data + 1) % (4u << 20);
    EntryInput in = EntryInput::fromMemory(data + 5, size - 5);
    std::uint64_t written = 0;
    EntryOutput out(declared, [&](const std::uint8_t *, std::size_t n) { written += n; });
    int messages = 0;
    const DecodeReport report = [&](const std::string &) { ++messages; };
    DecodeStatus status;
#if BL_FUZZ_DECODER == 1
    (void)parameter;
    status = Unshrink(in, out, report);
#elif BL_FUZZ_DECODER == 2
    status = Unreduce(1 + parameter % 4, in, out, report);
#else
    status = Explode(static_cast<std::uint16_t>(parameter & 6), in, out, report);
#endif
    out.Flush();
    if (written > declared || written != out.Count() || in.Taken() > size - 5) {
        std::fprintf(stderr, "output %llu of %llu declared\n", (unsigned long long)written,
                     (unsigned long long)declared);
        std::abort();
    }
    // A damaged stream ends with one message; unshrink may add one note of a bad escape first.
    const int most = BL_FUZZ_DECODER == 1 ? 2 : 1;
    if ((status == DecodeStatus::Damaged && (messages < 1 || messages > most)) ||
        (status != DecodeStatus::Damaged && messages > (BL_FUZZ_DECODER == 1 ? 1 : 0))) {
        std::fprintf(stderr, "%d messages for status %d\n", messages, static_cast<int>(status));
        std::abort();
    }
    return 0;
}
