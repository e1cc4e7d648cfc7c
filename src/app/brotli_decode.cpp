/*
 * Decompresses a Brotli stream held in memory by running the streaming decoder in a loop,
 * collecting its output in 16384-byte pieces.
 */
#include "app/brotli_decode.h"

#include <memory>

#include <brotli/decode.h>

namespace zenak {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return Error("brotli: out of memory");

    std::string out;
    // The decoder advances both input variables itself; they live outside the loop so that each
    // round resumes where the last one stopped.
    std::size_t available_in = compressed.size();
    const unsigned char* next_in = compressed.data();
    unsigned char buffer[16384];
    for (;;) {
        std::size_t available_out = sizeof buffer;
        unsigned char* next_out = buffer;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is examined, because the last round can carry output too.
        // With 384 bytes of the buffer left unused, 16000 are appended.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (available_in != 0) return Error("brotli: data after the end of the stream");
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
            // All input was supplied up front, so a request for more means truncation; empty input
            // ends here too.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return Error("brotli: stream is cut short");
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return Error(std::string("brotli: ") +
                             BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
    }
}

}  // namespace zenak
