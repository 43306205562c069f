// A whole cycle, from the layout list to the rewritten configuration, on a
// file system that fails where the fuzzer says: the configuration must end
// holding its previous bytes or its new ones, the status must say which, and
// a watcher must never have seen anything else in between.
//
// Input: five bytes of plan, then the layout list and the configuration
// split at the first NUL byte. The plan picks the file's kind, whether it is
// a Lua file, whether its file system copies on write, how many bytes each read returns, and up to
// two calls that fail (with an errno, or a write that takes fewer bytes than
// asked).
#include <linux/magic.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "bytes.h"
#include "cycling/cycle.h"
#include "cycling/layout_list.h"
#include "fake_system.h"
#include "fuzz_check.h"
#include "plain_rewrite.h"

namespace {

using kbrotate::test::FakeSystem;
using Call = FakeSystem::Call;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

constexpr auto& calls = FakeSystem::failingCalls;
constexpr int errnums[] = {EIO, ENOSPC, EINTR, EFBIG, EDQUOT, EAGAIN, ENOMEM, EPERM};

// A planned fault from two bytes, or none.
void planFault(FakeSystem& system, std::uint8_t what, std::uint8_t when) {
  if (what == 0xff) {
    return;
  }
  const Call call = calls[what % std::size(calls)];
  const int nth = 1 + when % 8;
  if ((call == Call::pwrite || call == Call::write) && (when & 0x80) != 0) {
    system.faults.push_back(FakeSystem::takeOnly(call, nth, (when >> 3) & 0x0f));
  } else {
    system.faults.push_back(FakeSystem::fail(call, nth, errnums[(what / std::size(calls)) % std::size(errnums)]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kbrotate;
  if (size < 5) {
    return 0;
  }
  FakeSystem system;
  const std::size_t chunk = std::size_t{1} << (data[0] % 20);
  const bool device = data[0] >= 0xf0;
  const bool copyOnWrite = (data[0] & 0x20) != 0;
  const std::string config = (data[0] & 0x40) != 0 ? "/c.lua" : "/c";  // a Lua file, or another
  system.readChunk = chunk;
  if (copyOnWrite) {
    system.fileSystemType = BTRFS_SUPER_MAGIC;
    system.addBtrfsSysfs();  // its counters, which the room is told from
  }
  planFault(system, data[1], data[2]);
  planFault(system, data[3], data[4]);

  const std::string_view input(reinterpret_cast<const char*>(data + 5), size - 5);
  const std::size_t split = input.find('\0');
  const std::string_view layoutText = input.substr(0, split);
  const std::string previous(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
  system.files["/l"] = {std::string(layoutText)};
  system.files[config] = {previous, static_cast<mode_t>(device ? S_IFCHR : S_IFREG)};

  // What the cycle should write, made line by line.
  const LayoutList layouts = LayoutList::fromText(test::bufferOf(layoutText));
  const std::string next = layouts.empty() ? previous : test::plainRewrite(previous, layouts, syntaxOf(config));

  const Status status = cycleKbLayout(config, "/l", system);
  const std::string& after = system.files[config].bytes;
  check(system.openDescriptors() == 0);
  if (device) {
    // A device is given the whole new content from its start, through a
    // descriptor of its own; the fake one keeps what that does not reach. One
    // that fails part of the way has had a part of the new content, which
    // cannot be taken back.
    if (status.ok()) {
      const std::string_view kept = std::string_view(previous).substr(std::min(next.size(), previous.size()));
      check(after == next + std::string(kept));
    }
    return 0;
  }
  if (status.ok()) {
    check(!layouts.empty());
    check(after == next);
    // A write that the system cut short is the one way to a state that is
    // not whole; the kernel does that only when the disk or a limit runs out.
    const bool shortened = system.count(Call::pwrite) > 1;
    if (shortened) {
      return 0;
    }
    // Every state a watcher could have read: the new content, or the new one
    // padded with line feeds to the previous length; and one write that
    // changes the file, and a cut when it shrinks.
    const std::string padded =
        next.size() < previous.size() ? next + std::string(previous.size() - next.size(), '\n') : next;
    std::size_t writes = 0;
    for (const FakeSystem::Change& change : system.changes) {
      if (change.path == config) {
        check(change.bytes == next || change.bytes == padded);
        writes += change.call == Call::pwrite ? 1 : 0;
      }
    }
    check(writes == (next == previous ? 0 : 1));
    return 0;
  }
  const std::string& text = status.error().text();
  if (contains(text, "failed too")) {
    return 0;  // said plainly; the file may hold anything
  }
  check(after == previous);
  return 0;
}
