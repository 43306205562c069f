// Micro-benchmarks: the line reader on a real file, toggleLine, and the
// rewrite of a whole configuration.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/file.h"
#include "bytes.h"
#include "cycling/layout_list.h"
#include "cycling/new_config.h"
#include "cycling/text_file.h"
#include "cycling/toggle_line.h"

namespace {

using namespace kbrotate;

// A configuration of about `lines` lines with one target line per hundred.
std::string configOf(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    if (i % 100 == 50) {
      text += "    kb_layout = us   # the main keyboard\n";
    } else {
      text += "setting_" + std::to_string(i % 1000) + " = value_" + std::to_string(i) + "   # note\n";
    }
  }
  return text;
}

const LayoutList& layouts() {
  static const LayoutList list = LayoutList::fromText(test::bufferOf("us\nde\nfr\n"));
  return list;
}

void readLinesOfFile(benchmark::State& state) {
  const std::string text = configOf(static_cast<std::size_t>(state.range(0)));
  char path[] = "/tmp/kbrotate-bench-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("cannot write the benchmark file");
    return;
  }
  ::close(fd);
  for (auto _ : state) {
    Result<File> file = File::open(path, O_RDONLY, System::real());
    Result<Buffer> read = readTextFile(file.value(), file.value().stat().value());
    benchmark::DoNotOptimize(read.value().data());
  }
  ::unlink(path);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(readLinesOfFile)->Arg(250)->Arg(100000);

void toggleOneLine(benchmark::State& state) {
  const std::string line = state.range(0) == 0 ? "    kb_layout = us   # the main keyboard"
                                               : "\t kb_layout\xE2\x80\x83=\xC2\xA0us \xE3\x80\x80#\tmain ";
  for (auto _ : state) {
    benchmark::DoNotOptimize(toggleLine(line, layouts()));
  }
}
BENCHMARK(toggleOneLine)->Arg(0)->Arg(1);

void rewriteWholeConfig(benchmark::State& state) {
  const std::string text = configOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const Result<RewrittenConfig> rewritten = rewriteConfig(text, layouts());
    benchmark::DoNotOptimize(rewritten.value().content.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(rewriteWholeConfig)->Arg(250)->Arg(100000);

}  // namespace
