// Writing a file by a chain with UTF-8 steps: its stages block after block, the offsets in the
// file kept for every byte a later stage still reads.
#include "recode/utf8_chain.h"

#include <algorithm>
#include <cassert>

namespace ruskod {

Utf8ChainPlan plan_utf8_chain(std::span<const StepId> steps, bool leaves_utf8) {
  assert(steps.size() <= static_cast<std::size_t>(MAX_CHAIN_STEPS));
  Utf8ChainPlan plan;
  plan.leaves_utf8 = leaves_utf8;
  std::size_t last_utf8 = 0;  // past the last UTF-8 step
  for (std::size_t k = 0; k < steps.size(); ++k)
    if (is_utf8_step(steps[k])) last_utf8 = k + 1;
  for (CompositeTable& table : plan.before) reset_composite(table);
  for (std::size_t k = 0; k < last_utf8; ++k) {
    if (is_utf8_step(steps[k])) {
      plan.stage_steps[static_cast<std::size_t>(plan.stages++)] = steps[k];
    } else {
      compose_recoding(plan.before[static_cast<std::size_t>(plan.stages)], steps[k]);
    }
  }
  const auto rest = steps.subspan(last_utf8);
  if (leaves_utf8) {
    for (const StepId step : rest) compose_recoding(plan.before[static_cast<std::size_t>(plan.stages)], step);
    plan.stage_steps[static_cast<std::size_t>(plan.stages++)] = CHECK_UTF8;
  } else {
    const std::vector<RecodeId> recodings(rest.begin(), rest.end());
    build_utf8_table(recodings, plan.meaning);
  }
  return plan;
}

void start_utf8_chain(const Utf8ChainPlan& plan, Utf8ChainCarry& carry) {
  carry = Utf8ChainCarry{};
  for (int k = 0; k < plan.stages; ++k)
    start_utf8_stream(carry.streams[static_cast<std::size_t>(k)],
                      plan.stage_steps[static_cast<std::size_t>(k)]);
}

Utf8ChainResult write_utf8_chain(const Utf8ChainPlan& plan, Utf8ChainCarry& carry, Utf8ChainBuffers& buffers,
                                 const std::uint8_t* in, std::size_t length, bool end, std::uint8_t* out) {
  assert(!carry.failed);
  Utf8ChainResult result;
  const std::uint64_t block_start = carry.consumed;
  std::vector<std::uint8_t>& first = buffers.text[0];
  first.assign(in, in + length);
  // The text each stage reads, and for a stage after the first the offset in the file of the
  // character each of its bytes comes from (the first stage's are the block's own offsets).
  std::vector<std::uint8_t>* text = &first;
  std::vector<std::uint64_t>* offsets = nullptr;
  for (int k = 0; k < plan.stages; ++k) {
    const auto stage = static_cast<std::size_t>(k);
    if (!changes_nothing(plan.before[stage])) recode_buffer(text->data(), text->size(), plan.before[stage]);
    Utf8StepStream& stream = carry.streams[stage];
    std::array<std::uint64_t, 4>& carried_offsets = carry.carried_offsets[stage];
    const std::size_t carried = stream.carried_count;
    // The offset in the file of position p of the stage's bytes (the carried ones first).
    const auto offset_of = [&](std::size_t p) -> std::uint64_t {
      if (p < carried) return carried_offsets[p];
      return offsets == nullptr ? block_start + (p - carried) : (*offsets)[p - carried];
    };
    const bool later = k + 1 < plan.stages;  // a later stage reads this one's bytes
    std::vector<std::uint8_t>& next = buffers.text[stage + 1];
    next.resize(text->size() + 4);
    std::vector<std::uint32_t>& positions = buffers.positions[stage];
    if (later) positions.resize(text->size() + 4);
    const StreamResult step = stream_utf8_step(stream, text->data(), text->size(), next.data(),
                                               later ? positions.data() : nullptr, end);
    if (step.fault != StreamFault::NONE) {
      carry.failed = true;
      result.fault = step.fault;
      result.fault_offset = offset_of(step.fault_at);
      return result;
    }
    next.resize(step.written);
    // The bytes carried into the next block are the last of the carried ones and this block's.
    const std::size_t now_carried = stream.carried_count;
    const std::array<std::uint64_t, 4> before = carried_offsets;
    for (std::size_t i = 0; i < now_carried; ++i) {
      const std::size_t p = carried + text->size() - now_carried + i;
      carried_offsets[i] = p < carried ? before[p] : offset_of(p);
    }
    std::vector<std::uint64_t>& next_offsets = buffers.offsets[stage + 1];
    if (later) {
      next_offsets.resize(step.written);
      for (std::size_t j = 0; j < step.written; ++j) {
        const std::size_t p = positions[j];
        next_offsets[j] = p < carried ? before[p] : offset_of(p);
      }
    }
    text = &next;
    offsets = &next_offsets;
  }
  carry.consumed += length;
  if (plan.leaves_utf8) {
    std::copy(text->begin(), text->end(), out);
    result.written = text->size();
    return result;
  }
  result.written = write_utf8(plan.meaning, text->data(), text->size(), out, MAX_PAGE_UTF8 * text->size());
  return result;
}

}  // namespace ruskod
