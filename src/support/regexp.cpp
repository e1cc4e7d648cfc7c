/*
 * Turns a parsed pattern into a flat list of instructions and runs that list against an input by
 * backtracking. Regexp::compile() parses the pattern, and Compiler walks the tree once and appends
 * code to a Program. Regexp::exec() then starts a Matcher at one input offset after another until
 * a run succeeds. Both sides share one slot array: two slots for each group's start and end, the
 * whole match being group 0, followed by one register for each emitted repetition that can vary in
 * count. The compiler lays the slots out and the matcher fills them.
 */
#include "support/regexp.h"

#include <algorithm>

#include "support/regexp_syntax.h"

namespace zenak {
namespace regexp_detail {

// One step of the matching program. What `a` and `b` hold depends on `op`: an index into the sets,
// a slot, a group or an instruction index.
struct Instruction {
    enum class Op {
        set,    // consume one code point of sets[a]
        any,    // consume one code point that is not a line terminator
        split,  // try a, on failure b
        jump,   // continue at a
        save,   // slot a = position
        clear,  // slots [a, b) = unset
        line_start,
        line_end,
        word_boundary,
        not_word_boundary,
        look,            // run the sub-program at a; `negated`; then skip one instruction
        backreference,   // group a
        mark,            // register slot a = position
        check_progress,  // fail when register slot a = position
        match,
    };
    Op op = Op::match;
    // Set inside a lookbehind, where input is consumed from right to left: the code point before
    // the position is read and the position goes down.
    bool backward = false;
    bool negated = false;
    std::size_t a = 0;
    std::size_t b = 0;
};

// The compiled pattern. It is not changed after Regexp::compile(), so the state of a run lives in
// the slots and the matcher's stack instead.
struct Program {
    std::vector<Instruction> code;
    std::vector<CodePointSet> sets;
    std::size_t capture_count = 0;
    std::size_t slot_count = 0;
    std::vector<std::size_t> group_offsets;
    bool ignore_case = false;
    // The pattern can match at offset 0 alone, so exec() gives up after the first start.
    bool anchored = false;
};

namespace {

// Marks a slot without a position. The same value tags undo records on the matcher's stack, where
// it cannot be mistaken for an instruction index.
constexpr std::size_t k_unset = static_cast<std::size_t>(-1);
// Bounds the expansion of counted repetition.
constexpr std::size_t k_max_instructions = 200000;

using Op = Instruction::Op;

// The range of capture group indexes inside a subtree, for clearing them on each
// iteration of a repetition (captures do not carry over from one iteration to the next).
void capture_range(const Node& node, std::size_t& first, std::size_t& last) {
    // Index 0 means a non-capturing group. The caller starts with `first` at k_unset, which stays
    // there when the subtree captures nothing.
    if (node.kind == Node::Kind::group && node.index > 0) {
        first = std::min(first, node.index);
        last = std::max(last, node.index);
    }
    for (const auto& child : node.children) capture_range(*child, first, last);
}

// Emits code in one pass. Jump targets that are not known yet are patched into the instruction
// once here() reaches them, so instructions must not be moved or inserted later.
class Compiler {
public:
    Compiler(Program& program, std::size_t capture_count)
        : m_program(program), m_next_register(2 * (capture_count + 1)) {}

    Result<void> compile(const Node& root) {
        emit(Op::save, false, 0);
        ZENAK_TRY_VOID(emit_node(root, false));
        emit(Op::save, false, 1);
        emit(Op::match, false);
        m_program.slot_count = m_next_register;
        return success();
    }

private:
    std::size_t emit(Op op, bool backward, std::size_t a = 0, std::size_t b = 0) {
        Instruction instruction;
        instruction.op = op;
        instruction.backward = backward;
        instruction.a = a;
        instruction.b = b;
        m_program.code.push_back(instruction);
        return m_program.code.size() - 1;
    }

    std::size_t here() const { return m_program.code.size(); }

    Result<void> emit_node(const Node& node, bool backward) {
        // Checked on entry to each node, so the code may pass the limit by the few instructions of
        // one node before an error comes back.
        if (m_program.code.size() > k_max_instructions)
            return Error("Invalid regular expression: regular expression too large");
        switch (node.kind) {
            case Node::Kind::empty: return success();
            case Node::Kind::set:
                m_program.sets.push_back(node.set);
                emit(Op::set, backward, m_program.sets.size() - 1);
                return success();
            case Node::Kind::any: emit(Op::any, backward); return success();
            case Node::Kind::sequence:
                // A lookbehind reads leftwards, so its parts run in reverse: (?<=ab) tests "b"
                // just before the position and then "a" before that.
                if (backward) {
                    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
                        ZENAK_TRY_VOID(emit_node(**it, true));
                } else {
                    for (const auto& child : node.children) ZENAK_TRY_VOID(emit_node(*child, false));
                }
                return success();
            case Node::Kind::alternation: {
                // split L1, next; L1: alt0; jump end; next: split L2, next2; ...
                std::vector<std::size_t> jumps_to_end;
                for (std::size_t i = 0; i < node.children.size(); ++i) {
                    bool last = i + 1 == node.children.size();
                    // The last alternative needs no split, since nothing is left to try after it.
                    // /a|b/ gives 1 split 2 or 4, 2 set, 3 jump 5, 4 set, with the code that
                    // follows at 5.
                    std::size_t split = last ? 0 : emit(Op::split, backward);
                    if (!last) m_program.code[split].a = here();
                    ZENAK_TRY_VOID(emit_node(*node.children[i], backward));
                    if (!last) {
                        jumps_to_end.push_back(emit(Op::jump, backward));
                        m_program.code[split].b = here();
                    }
                }
                for (std::size_t jump : jumps_to_end) m_program.code[jump].a = here();
                return success();
            }
            case Node::Kind::group: {
                std::size_t start_slot = 2 * node.index;
                std::size_t end_slot = start_slot + 1;
                // Going backward, the group's right edge is reached first, so the end slot is
                // saved before the start slot. Captures thus keep start <= end in both directions.
                if (node.index > 0) emit(Op::save, backward, backward ? end_slot : start_slot);
                ZENAK_TRY_VOID(emit_node(*node.children[0], backward));
                if (node.index > 0) emit(Op::save, backward, backward ? start_slot : end_slot);
                return success();
            }
            case Node::Kind::repeat: return emit_repeat(node, backward);
            case Node::Kind::line_start: emit(Op::line_start, backward); return success();
            case Node::Kind::line_end: emit(Op::line_end, backward); return success();
            case Node::Kind::word_boundary: emit(Op::word_boundary, backward); return success();
            case Node::Kind::not_word_boundary: emit(Op::not_word_boundary, backward); return success();
            case Node::Kind::lookaround: {
                // look (sub-program right after the jump); jump over it; sub-program; match
                std::size_t look = emit(Op::look, backward);
                // When the assertion holds, the matcher goes on at the next instruction, which is
                // the jump over the sub-program. The body takes its direction from `behind` and
                // not from the code around it: a lookahead within a lookbehind still reads
                // rightwards.
                m_program.code[look].negated = node.negated;
                std::size_t skip = emit(Op::jump, backward);
                m_program.code[look].a = here();
                ZENAK_TRY_VOID(emit_node(*node.children[0], node.behind));
                emit(Op::match, node.behind);
                m_program.code[skip].a = here();
                return success();
            }
            case Node::Kind::backreference: emit(Op::backreference, backward, node.index); return success();
        }
        return success();
    }

    // Expands a counted repetition into copies of the atom: first `min` required ones, then either
    // a loop or `max - min` optional ones. a{1,3} becomes one plain copy and two copies that each
    // begin with a split to the common exit.
    Result<void> emit_repeat(const Node& node, bool backward) {
        const Node& atom = *node.children[0];
        std::size_t first = k_unset;
        std::size_t last = 0;
        capture_range(atom, first, last);
        bool has_captures = first != k_unset;
        auto emit_iteration = [&]() -> Result<void> {
            // Groups are numbered in the order of their "(", so those inside the atom form one
            // unbroken range. In /(?:(a)|(b))+/ slots 2 to 5 are cleared; on "ab" the second round
            // leaves group 1 unset and group 2 at 1 to 2.
            if (has_captures) emit(Op::clear, backward, 2 * first, 2 * (last + 1));
            return emit_node(atom, backward);
        };

        for (std::size_t i = 0; i < node.min; ++i) {
            ZENAK_TRY_VOID(emit_iteration());
            if (m_program.code.size() > k_max_instructions)
                return Error("Invalid regular expression: regular expression too large");
        }
        // Also the way out for {0}, which emits nothing and leaves the atom's groups unset.
        if (node.max == node.min) return success();

        std::size_t progress = m_next_register++;
        if (node.max == Node::k_unbounded) {
            std::size_t loop = emit(Op::split, backward);
            std::size_t body = here();
            emit(Op::mark, backward, progress);
            ZENAK_TRY_VOID(emit_iteration());
            emit(Op::check_progress, backward, progress);
            emit(Op::jump, backward, loop);
            set_split(loop, body, here(), node.greedy);
            return success();
        }
        std::vector<std::size_t> splits;
        for (std::size_t i = node.min; i < node.max; ++i) {
            std::size_t split = emit(Op::split, backward);
            splits.push_back(split);
            m_program.code[split].a = here();
            emit(Op::mark, backward, progress);
            ZENAK_TRY_VOID(emit_iteration());
            emit(Op::check_progress, backward, progress);
            if (m_program.code.size() > k_max_instructions)
                return Error("Invalid regular expression: regular expression too large");
        }
        // The exit is known once the last copy is emitted. Until then `a` holds the body's
        // address, which set_split() receives by value before it overwrites the field.
        for (std::size_t split : splits) set_split(split, m_program.code[split].a, here(), node.greedy);
        return success();
    }

    // The matcher tries `a` first, so this order alone makes the difference between greedy (body
    // first) and lazy (exit first).
    void set_split(std::size_t split, std::size_t body, std::size_t exit, bool greedy) {
        m_program.code[split].a = greedy ? body : exit;
        m_program.code[split].b = greedy ? exit : body;
    }

    Program& m_program;
    std::size_t m_next_register;
};

bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

bool is_word_character(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Needed for backreferences alone: the parser has already put both cases of a letter into the
// sets.
char32_t fold_ascii(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }

// Runs a program over one input. It holds references to both, so neither may go away while it is
// in use.
class Matcher {
public:
    Matcher(const Program& program, std::u32string_view input) : m_program(program), m_input(input) {}

    // Runs from `pc` at `pos` until a match instruction (true) or exhaustion (false).
    // `slots` holds the captures and registers; on success it holds the matching state.
    bool run(std::size_t pc, std::size_t pos, std::vector<std::size_t>& slots) const {
        // The stack mixes choice points, made by split, with undo records, made by slot writes.
        // Their order is what lets backtrack() restore the slots exactly as they were at the
        // choice point.
        struct Entry {
            std::size_t pc;     // k_unset: an undo record of `slot`
            std::size_t value;  // the position to resume at, or the slot's old value
            std::size_t slot;
        };
        std::vector<Entry> stack;
        auto set_slot = [&](std::size_t slot, std::size_t value) {
            stack.push_back({k_unset, slots[slot], slot});
            slots[slot] = value;
        };
        // Undoes slot writes from the newest back to the latest choice point and resumes there.
        // False means that no choice is left; by then the writes of this run have been undone.
        auto backtrack = [&]() {
            while (!stack.empty()) {
                Entry entry = stack.back();
                stack.pop_back();
                if (entry.pc == k_unset) {
                    slots[entry.slot] = entry.value;
                } else {
                    pc = entry.pc;
                    pos = entry.value;
                    return true;
                }
            }
            return false;
        };
        const std::size_t n = m_input.size();
        for (;;) {
            const Instruction& in = m_program.code[pc];
            bool ok = true;
            switch (in.op) {
                case Op::set:
                case Op::any: {
                    bool available = in.backward ? pos > 0 : pos < n;
                    char32_t c = available ? m_input[in.backward ? pos - 1 : pos] : 0;
                    ok = available && (in.op == Op::any ? !is_line_terminator(c) : m_program.sets[in.a].contains(c));
                    if (ok) {
                        // The program counter moves on success alone; on failure backtrack()
                        // replaces both pc and pos, or the run ends.
                        pos = in.backward ? pos - 1 : pos + 1;
                        ++pc;
                    }
                    break;
                }
                case Op::split:
                    stack.push_back({in.b, pos, 0});
                    pc = in.a;
                    break;
                case Op::jump: pc = in.a; break;
                case Op::save:
                case Op::mark:
                    set_slot(in.a, pos);
                    ++pc;
                    break;
                case Op::clear:
                    for (std::size_t slot = in.a; slot < in.b; ++slot) {
                        // Slots that are already unset are skipped, which saves an undo record for
                        // each.
                        if (slots[slot] != k_unset) set_slot(slot, k_unset);
                    }
                    ++pc;
                    break;
                case Op::check_progress:
                    ok = slots[in.a] != pos;
                    ++pc;
                    break;
                case Op::line_start:
                    ok = pos == 0;
                    ++pc;
                    break;
                case Op::line_end:
                    // ^ and $ test the ends of the whole input. There is no multiline mode, so a
                    // line break within the input does not satisfy them.
                    ok = pos == n;
                    ++pc;
                    break;
                case Op::word_boundary:
                case Op::not_word_boundary: {
                    bool before = pos > 0 && is_word_character(m_input[pos - 1]);
                    bool after = pos < n && is_word_character(m_input[pos]);
                    ok = (before != after) == (in.op == Op::word_boundary);
                    ++pc;
                    break;
                }
                case Op::look: {
                    // The sub-program runs on a copy of the slots with a stack of its own, so a
                    // failed or negated assertion leaves this run's slots alone.
                    std::vector<std::size_t> inner = slots;
                    bool matched = run(in.a, pos, inner);
                    ok = matched != in.negated;
                    // A lookaround is atomic: its captures are kept, its alternatives are not.
                    if (ok && matched) {
                        // Captures go back through set_slot(), so that backtracking past the
                        // assertion takes them out again. Registers are not copied: they serve the
                        // sub-program's own loops.
                        for (std::size_t slot = 0; slot < 2 * (m_program.capture_count + 1); ++slot) {
                            if (inner[slot] != slots[slot]) set_slot(slot, inner[slot]);
                        }
                    }
                    ++pc;
                    break;
                }
                case Op::backreference:
                    ok = match_backreference(in, pos, slots);
                    ++pc;
                    break;
                case Op::match: return true;
            }
            if (!ok && !backtrack()) return false;
        }
    }

private:
    bool match_backreference(const Instruction& in, std::size_t& pos, const std::vector<std::size_t>& slots) const {
        std::size_t start = slots[2 * in.a];
        std::size_t end = slots[2 * in.a + 1];
        // A group that has not taken part, or is still open, matches the empty string: /\1(a)/
        // matches "a".
        if (start == k_unset || end == k_unset || end < start) return true;
        std::size_t length = end - start;
        // Compares lengths before any index is formed, as `pos - length` would wrap below zero in
        // a lookbehind near the start of the input.
        if (in.backward ? pos < length : m_input.size() - pos < length) return false;
        std::size_t from = in.backward ? pos - length : pos;
        for (std::size_t i = 0; i < length; ++i) {
            char32_t a = m_input[start + i];
            char32_t b = m_input[from + i];
            if (m_program.ignore_case ? fold_ascii(a) != fold_ascii(b) : a != b) return false;
        }
        pos = in.backward ? pos - length : pos + length;
        return true;
    }

    const Program& m_program;
    std::u32string_view m_input;
};

}  // namespace
}  // namespace regexp_detail

Result<Regexp> Regexp::compile(std::u32string_view pattern, RegexpCase case_mode) {
    using namespace regexp_detail;
    SyntaxTree tree = ZENAK_TRY(parse_regexp(pattern, case_mode));
    auto program = std::make_shared<Program>();
    program->capture_count = tree.capture_count;
    program->group_offsets = std::move(tree.group_offsets);
    program->ignore_case = case_mode == RegexpCase::insensitive;
    const Node& root = *tree.root;
    // Recognizes a leading ^ in a pattern with a single top-level alternative. /^a|^b/ has an
    // alternation at its root and is tried at each start; that costs time but gives the same
    // result.
    program->anchored = root.kind == Node::Kind::sequence && !root.children.empty() &&
                        root.children.front()->kind == Node::Kind::line_start;
    ZENAK_TRY_VOID(Compiler(*program, tree.capture_count).compile(root));
    return Regexp(std::move(program));
}

std::optional<RegexpMatch> Regexp::exec(std::u32string_view input) const {
    using namespace regexp_detail;
    Matcher matcher(*m_program, input);
    std::vector<std::size_t> slots;
    // The end of the input is a valid start too, for matches of length zero: /$/ on "ab" is found
    // at offset 2.
    for (std::size_t start = 0; start <= input.size(); ++start) {
        slots.assign(m_program->slot_count, k_unset);
        // The whole input is passed with an offset, not a cut-off tail, so that ^, \b and
        // lookbehinds see what stands before `start`.
        if (matcher.run(0, start, slots)) {
            RegexpMatch match(m_program->capture_count + 1);
            for (std::size_t i = 0; i <= m_program->capture_count; ++i) {
                std::size_t begin = slots[2 * i];
                std::size_t end = slots[2 * i + 1];
                // Both ends must be set; otherwise the element stays absent, which differs from a
                // group that matched an empty string.
                if (begin != k_unset && end != k_unset) match[i] = RegexpSpan{begin, end};
            }
            return match;
        }
        if (m_program->anchored) break;
    }
    return std::nullopt;
}

std::size_t Regexp::capture_count() const { return m_program->capture_count; }

const std::vector<std::size_t>& Regexp::group_offsets() const { return m_program->group_offsets; }

}  // namespace zenak
