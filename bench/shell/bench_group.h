// The `bench` command group: commands the bench page needs and the product has none of, linked
// only into the bench build of the shell. They answer through the same routing, replies and
// channels as every command, so what the bench measures is the shell's own road.
//
//   plugin:bench|reply_json  {size}                    a JSON array of `size` bytes
//   plugin:bench|reply_bytes {size}                    `size` bytes
//   plugin:bench|stream      {onMessage, size, count}  `count` JSON strings of `size` bytes on
//       the channel, sent from a worker as a download's progress is; replies null when done
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/command_group.h"

namespace zenak::bench {

std::shared_ptr<const CommandGroup> make_bench_group();

// The whole command names of the group, for the grants of the bench build.
std::vector<std::string> bench_command_names();

}  // namespace zenak::bench
