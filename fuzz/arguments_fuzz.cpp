// Argument decoding, through routing as a page call reaches it: a command group declared like
// the real ones, whose commands take arguments of every decoded type and echo what they got.
// Input: one byte that picks the command (and, with its top bit, a bytes body), then the body
// as JSON text (text that is not JSON is sent as bytes).
//
// Properties, checked against a model of the argument rules written out below: every call
// gets exactly one reply; a bytes body fails on the first argument; a missing required key,
// and a value the argument's type does not accept, fail with the invalid-args text naming
// that key and command, and nothing after it is decoded; optional arguments that are absent
// or null stay absent; and when every argument is accepted the command runs and receives the
// values exactly as the page sent them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/access_policy.h"
#include "access/call_origin.h"
#include "bridge/arguments.h"
#include "bridge/bridge.h"
#include "bridge/command_group.h"
#include "bridge/json_text.h"
#include "fuzz_check.h"

namespace {

using namespace zenak;
using nlohmann::json;

// ---- A headless platform and an access policy that lets every call through.

class FuzzHost : public BridgeHost {
public:
    // Tasks are kept and never run, so work handed to the host shows up as an entry in the list
    // and not as a late reply.
    bool post(std::function<void()> task) override {
        posted.push_back(std::move(task));
        return true;
    }
    Result<void> evaluate_script(std::string_view, std::string) override { return success(); }
    // One document exists, number 0 in the view labelled "main". The view the target routes from
    // has to carry that label.
    std::optional<std::uint64_t> current_document(std::string_view label) const override {
        if (label != "main") return std::nullopt;
        return 0;
    }

    // Shared by all inputs and never cleared: the target requires it to be empty after each call,
    // so the first task posted ends the run.
    std::vector<std::function<void()>> posted;
};

// With no call refused for lack of access, a failure reply can be compared with the argument model
// alone.
class AllowAll : public AccessPolicy {
public:
    bool allows(std::string_view, std::string_view, std::string_view, const CallOrigin&) const override { return true; }
    bool has_app_command_permissions() const override { return false; }
};

// ---- The model of what each argument type accepts.

enum class Type { u8, i8, u16, i16, u32, i32, u64, i64, f64, boolean, string, strings, u32_map, any, name_number };

// One row of the model. Key, type and presence must agree with the Required or Optional entry at
// the same position in make_group, or the model predicts the wrong reply.
struct Arg {
    const char* key;
    Type type;
    Presence presence;
};

// Both bounds are inclusive. Widening to long double lets one comparison serve signed and unsigned
// limits; it is exact over the whole 64-bit range where long double has a significand of at least
// 64 bits.
bool integer_in(const json& v, long double low, long double high) {
    if (!v.is_number_integer()) return false;  // floats are type errors, whatever their value
    // The library stores an integer as signed or unsigned. Reading it as the kind it is stored as
    // keeps a value above the signed 64-bit maximum from turning negative before the range test.
    const long double n = v.is_number_unsigned() ? static_cast<long double>(v.get<std::uint64_t>())
                                                 : static_cast<long double>(v.get<std::int64_t>());
    return n >= low && n <= high;
}

template <typename T>
bool integer_fits(const json& v) {
    // For example, 200 fits std::uint8_t (0 to 255) but not std::int8_t (-128 to 127), and -1 fits
    // only the signed types.
    return integer_in(v, static_cast<long double>(std::numeric_limits<T>::min()),
                      static_cast<long double>(std::numeric_limits<T>::max()));
}

// Takes a value that is present. Null for an optional argument is sorted out by the caller
// beforehand; null for a required one does arrive here and fails as a wrong type.
bool accepts(Type type, const json& v) {
    switch (type) {
        case Type::u8: return integer_fits<std::uint8_t>(v);
        case Type::i8: return integer_fits<std::int8_t>(v);
        case Type::u16: return integer_fits<std::uint16_t>(v);
        case Type::i16: return integer_fits<std::int16_t>(v);
        case Type::u32: return integer_fits<std::uint32_t>(v);
        case Type::i32: return integer_fits<std::int32_t>(v);
        case Type::u64: return integer_fits<std::uint64_t>(v);
        case Type::i64: return integer_fits<std::int64_t>(v);
        // Integers count too: 3 is as good as 3.5 for a double.
        case Type::f64: return v.is_number();
        case Type::boolean: return v.is_boolean();
        case Type::string: return v.is_string();
        case Type::strings:
            if (!v.is_array()) return false;
            // An empty array passes, while a single element of another type rejects the whole
            // list.
            for (const auto& item : v)
                if (!item.is_string()) return false;
            return true;
        case Type::u32_map:
            if (!v.is_object()) return false;
            // Iterating over a JSON object visits its values, so the keys are not looked at; an
            // empty object passes.
            for (const auto& item : v)
                if (!integer_fits<std::uint32_t>(item)) return false;
            return true;
        case Type::any: return true;
        case Type::name_number:
            // The size test has to precede the indexing, because reading past the end of a const
            // JSON array is undefined.
            return v.is_array() && v.size() == 2 && v[0].is_string() && integer_fits<std::uint32_t>(v[1]);
    }
    return false;
}

// ---- The commands: each echoes its decoded arguments as {key: value}, absent ones left out.

template <typename T>
void put(json& out, const char* key, const T& value) {
    out[key] = value;
}
// Overload resolution prefers this more specialised template for optionals. An empty one writes no
// key, which the target later relies on to tell absent from present.
template <typename T>
void put(json& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}
// Writes the same two-element array form that the model accepts for name_number, such as ["a", 7].
void put(json& out, const char* key, const std::pair<std::string, std::uint32_t>& value) {
    out[key] = json::array({value.first, value.second});
}

// The name is the part after the group prefix. The order of args matters, since the model reports
// the first argument that fails.
struct CommandModel {
    std::string name;
    std::vector<Arg> args;
};

// The position in this list is what the first input byte selects, so inserting or reordering
// commands changes what saved inputs exercise.
const std::vector<CommandModel>& models() {
    static const std::vector<CommandModel> all = {
        {"ints",
         {{"small", Type::u8, Presence::required},
          {"signedSmall", Type::i8, Presence::required},
          {"u16", Type::u16, Presence::optional},
          {"i16", Type::i16, Presence::optional},
          {"rid", Type::u32, Presence::optional},
          {"i32", Type::i32, Presence::optional},
          {"timeout", Type::u64, Presence::optional},
          {"i64", Type::i64, Presence::optional}}},
        {"mixed",
         {{"text", Type::string, Presence::required},
          {"flag", Type::boolean, Presence::optional},
          {"number", Type::f64, Presence::optional},
          {"list", Type::strings, Presence::optional},
          {"counts", Type::u32_map, Presence::optional},
          {"anything", Type::any, Presence::optional},
          {"pair", Type::name_number, Presence::optional}}},
        {"none", {}},
        {"unnamed", {{"", Type::string, Presence::required}}},
    };
    return all;
}

// The real side of the comparison: commands declared through the bridge's own API, to be kept in
// step with models() in names, keys, types, presence and order.
std::shared_ptr<const CommandGroup> make_group() {
    std::vector<CommandSpec> commands;
    // Handler parameters pair by position with the Required and Optional entries that follow the
    // handler. Each integer width appears once, so each range limit can be probed.
    commands.push_back(command(
        "ints", Execution::sync,
        [](CommandContext&, std::uint8_t a, std::int8_t b, std::optional<std::uint16_t> c,
           std::optional<std::int16_t> d, std::optional<std::uint32_t> e, std::optional<std::int32_t> f,
           std::optional<std::uint64_t> g, std::optional<std::int64_t> h) -> CommandResult {
            json out = json::object();
            put(out, "small", a);
            put(out, "signedSmall", b);
            put(out, "u16", c);
            put(out, "i16", d);
            put(out, "rid", e);
            put(out, "i32", f);
            put(out, "timeout", g);
            put(out, "i64", h);
            return InvokeReply::json(out);
        },
        Required<std::uint8_t>{"small"}, Required<std::int8_t>{"signedSmall"}, Optional<std::uint16_t>{"u16"},
        Optional<std::int16_t>{"i16"}, Optional<std::uint32_t>{"rid"}, Optional<std::int32_t>{"i32"},
        Optional<std::uint64_t>{"timeout"}, Optional<std::int64_t>{"i64"}));
    commands.push_back(command(
        "mixed", Execution::sync,
        [](CommandContext&, std::string text, std::optional<bool> flag, std::optional<double> number,
           std::optional<std::vector<std::string>> list, std::optional<std::map<std::string, std::uint32_t>> counts,
           std::optional<json> anything, std::optional<std::pair<std::string, std::uint32_t>> pair) -> CommandResult {
            json out = json::object();
            put(out, "text", text);
            put(out, "flag", flag);
            put(out, "number", number);
            put(out, "list", list);
            put(out, "counts", counts);
            put(out, "anything", anything);
            // Unwrapped here so that the pair overload of put is chosen; the optional overload
            // would assign the pair directly.
            if (pair) put(out, "pair", *pair);
            return InvokeReply::json(out);
        },
        Required<std::string>{"text"}, Optional<bool>{"flag"}, Optional<double>{"number"},
        Optional<std::vector<std::string>>{"list"}, Optional<std::map<std::string, std::uint32_t>>{"counts"},
        Optional<json>{"anything"}, Optional<std::pair<std::string, std::uint32_t>>{"pair"}));
    // With no argument to decode, this command runs whatever the body is, bytes included.
    commands.push_back(command("none", Execution::sync,
                               [](CommandContext&) -> CommandResult { return InvokeReply::json(json::object()); }));
    // A required argument with an empty key is predicted to fail for every body, so a reply of 1
    // would break the target's check for an error.
    commands.push_back(command(
        "unnamed", Execution::sync, [](CommandContext&, std::string) -> CommandResult { return InvokeReply::json(1); },
        Required<std::string>{""}));
    return std::make_shared<CommandGroup>("fuzz", std::move(commands));
}

// The host is declared before the bridge, so it is built first and destroyed last, outliving the
// bridge constructed from it.
struct World {
    FuzzHost host;
    std::unique_ptr<Bridge> bridge;

    World() {
        BridgeSettings settings;
        settings.access = std::make_shared<AllowAll>();
        settings.worker_threads = 1;
        // The first text has to equal the invoke_key that the target puts in each request.
        bridge = std::make_unique<Bridge>(host, InvokeKeys::from_text("fuzz-invoke-key", "fuzz-other-key"),
                                          std::move(settings));
        bridge->registry().add(make_group());
    }
};

// The reply the model predicts: the text of the first failing argument, or none (the
// command runs).
std::optional<std::string> expected_failure(const CommandModel& model, const InvokeBody& body) {
    const std::string prefix_of_cmd = "` for command `" + model.name + "`: ";
    // Walks the arguments in declaration order and stops at the first failure. For "ints" with
    // {"small": 300, "signedSmall": "x"}, 300 exceeds 255, so the failure names small and
    // signedSmall is never examined.
    for (const Arg& arg : model.args) {
        const std::string prefix = "invalid args `" + std::string(arg.key) + prefix_of_cmd;
        if (arg.presence == Presence::required && std::string_view(arg.key).empty())
            return prefix + "command " + model.name + " has an argument with no name with a non-optional value";
        // Tested after the empty-name case, so "unnamed" gives the same text for a bytes body as
        // for JSON.
        if (std::holds_alternative<Bytes>(body))
            return prefix + "command " + model.name + " expected a value for key " + arg.key +
                   " but the IPC call used a bytes payload";
        const json& value = std::get<json>(body);
        // A body that is an array, a number or null has no keys, so each argument counts as
        // absent.
        const bool present = value.is_object() && value.contains(arg.key);
        // Null stands for absent only when the argument is optional. The short circuit keeps at()
        // from being called for a missing key, where it would throw.
        if (!present || (arg.presence == Presence::optional && value.at(arg.key).is_null())) {
            if (arg.presence == Presence::required)
                return prefix + "command " + model.name + " missing required key " + arg.key;
            continue;
        }
        if (!accepts(arg.type, value.at(arg.key))) return prefix;  // the decoder's own text follows
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and reused after that, so the bridge and its worker are not set up
    // again for each input.
    static World world;
    if (size == 0) return 0;
    // With four commands the top bit does not affect the choice: 0x01 and 0x81 (129 % 4 = 1) both
    // pick "mixed", the second with a bytes body.
    const CommandModel& model = models()[data[0] % models().size()];
    const std::string_view text = fuzz::as_text(data + 1, size - 1);

    InvokeRequest request;
    request.command = "plugin:fuzz|" + model.name;
    request.callback = 1;
    request.error = 2;
    request.origin_url = "https://terminal.zenak.cloud/";
    request.invoke_key = "fuzz-invoke-key";
    auto parsed = parse_json_text(text);
    if ((data[0] & 0x80) || !parsed.ok()) {
        request.body = Bytes(text.begin(), text.end());
    } else {
        request.body = *parsed;
    }
    // Copied before the request is moved into route, because both the prediction and the echo
    // comparison need what was sent.
    const InvokeBody body = request.body;

    std::vector<InvokeReply> replies;
    const WebViewIdentity main_view{"main", "main"};
    // The callback appends instead of overwriting, so a second reply is caught as well as a
    // missing one.
    world.bridge->route(main_view, std::move(request), [&](InvokeReply reply) { replies.push_back(std::move(reply)); });
    ZENAK_FUZZ_CHECK(world.host.posted.empty());  // sync commands answer on the calling thread
    ZENAK_FUZZ_CHECK(replies.size() == 1);
    const InvokeReply& reply = replies.front();

    const auto failure = expected_failure(model, body);
    if (failure) {
        ZENAK_FUZZ_CHECK(reply.is_error());
        // The text of an error reply is itself JSON, a quoted string, and must be parsed before
        // comparing.
        const json error = json::parse(reply.text());
        ZENAK_FUZZ_CHECK(error.is_string());
        const std::string got = error.get<std::string>();
        if (!got.starts_with(*failure))
            std::fprintf(stderr, "expected a failure starting %s\ngot %s\n", failure->c_str(), got.c_str());
        // Only the start is compared, since for a rejected value the model knows the prefix but
        // not the decoder's wording.
        ZENAK_FUZZ_CHECK(got.starts_with(*failure));
        // A decoder failure names a reason after the prefix.
        ZENAK_FUZZ_CHECK(got.size() > failure->size() || !failure->ends_with(": "));
        return 0;
    }

    if (reply.is_error()) std::fprintf(stderr, "unexpected failure: %s\n", reply.text().c_str());
    ZENAK_FUZZ_CHECK(!reply.is_error() && reply.kind() == InvokeReply::Kind::json);
    const json echo = json::parse(reply.text());
    if (std::holds_alternative<Bytes>(body)) return 0;  // a command without arguments ran
    const json& sent = std::get<json>(body);
    for (const Arg& arg : model.args) {
        // Uses the model's notion of absent, so an explicit null must be left out of the echo just
        // like a missing key.
        const bool given = sent.is_object() && sent.contains(arg.key) && !sent.at(arg.key).is_null();
        if (!given) {
            ZENAK_FUZZ_CHECK(!echo.contains(arg.key));
            continue;
        }
        const json& in = sent.at(arg.key);
        // If the command dropped a value that was sent, at() throws and the uncaught exception
        // ends the run as a failure.
        const json& out = echo.at(arg.key);
        if (arg.type == Type::f64) {
            // Compared as doubles because an integer may be rounded on decoding: 9007199254740993
            // reaches the command as 9007199254740992.0, and reading the sent value as a double
            // rounds it the same way.
            ZENAK_FUZZ_CHECK(out.get<double>() == in.get<double>());
        } else {
            if (in != out)
                std::fprintf(stderr, "%s: sent %s, command got %s\n", arg.key, in.dump().c_str(), out.dump().c_str());
            ZENAK_FUZZ_CHECK(in == out);
        }
    }
    return 0;
}
