// Deterministic payloads of an exact size, shared by the floor program and the shell's bench
// commands so that both answer with the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zenak::bench {

// A JSON array of strings whose text is exactly `size` bytes (at least 2). Starts with "[",
// so a large one takes the JSON.parse form on the message-handler road.
std::string make_json_payload(std::size_t size);

// A JSON string (quotes included) whose text is exactly `size` bytes (at least 2).
std::string make_json_string(std::size_t size);

// `size` bytes in a fixed pattern.
std::vector<std::uint8_t> make_bytes_payload(std::size_t size);

}  // namespace zenak::bench
