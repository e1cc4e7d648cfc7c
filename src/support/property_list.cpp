/*
 * Checks the file's size, reads it whole into memory, lets libplist parse the bytes and copies one
 * top-level string out; each check that fails on the way ends in an empty optional.
 */
#include "support/property_list.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace zenak {

namespace {

// Property lists of bundles are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t k_max_plist_size = 16 * 1024 * 1024;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};

}  // namespace

std::optional<std::string> read_plist_string(const std::filesystem::path& file, std::string_view key) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    auto size = std::filesystem::file_size(file, error);
    if (error || size == 0 || size > k_max_plist_size) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string data(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof()) return std::nullopt;

    plist_t parsed = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &parsed);
    std::unique_ptr<void, PlistDeleter> root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    // The item still belongs to the dictionary, so it is not freed here and must not be used once
    // `root` is gone.
    plist_t item = plist_dict_get_item(root.get(), std::string(key).c_str());
    if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    // libplist allocates this string for the caller, hence the copy into `text` and the free
    // below.
    plist_get_string_val(item, &value);
    if (!value) return std::nullopt;
    std::string text(value);
    std::free(value);
    return text;
}

}  // namespace zenak
