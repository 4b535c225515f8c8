/*
 * Shared helpers for the benchmarks: timed shell commands, vipsthumbnail run over a folder in two
 * thread setups and printed against our own time, shell quoting, page-cache warming, and memory
 * and load figures read from the kernel. The vipsthumbnail runs build their command with quoted()
 * and time it through run_timed.
 */
#include "support/bench_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace tovani::bench {

double run_timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double elapsed = seconds_since(start);
  // Any nonzero status from std::system, including a shell that could not start, ends the whole
  // benchmark with status 1, so no time is reported for a broken run.
  if (status != 0) {
    std::cerr << "bench: command failed (" << status << "): " << command << "\n";
    std::exit(1);
  }
  return elapsed;
}

VipsthumbnailTimes run_vipsthumbnail_on_every_core(const std::filesystem::path& folder, unsigned cores,
                                                   std::size_t per_call, const std::string& options,
                                                   const std::filesystem::path& out) {
  const auto run = [&](const char* env) {
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    std::filesystem::create_directories(out);
    // After the cd, ls yields names relative to the folder; with cores 8 and per_call 4, xargs
    // keeps up to eight vipsthumbnail processes going with four names each.
    return run_timed("cd " + quoted(folder) + " && ls | " + env + "xargs -P" + std::to_string(cores) + " -n" +
                     std::to_string(per_call) + " vipsthumbnail " + options);
  };
  VipsthumbnailTimes times;
  times.one_thread = run("VIPS_CONCURRENCY=1 ");
  // Unset, not inherited: a benchmark may have set it for its own libvips.
  times.library_default = run("env -u VIPS_CONCURRENCY ");
  return times;
}

void print_vipsthumbnail_times(const VipsthumbnailTimes& times, unsigned cores, double ours_seconds,
                               const char* indent) {
  std::printf(
      "%svipsthumbnail, xargs -P%u, one libvips thread each (VIPS_CONCURRENCY=1): %.2f s; "
      "ours takes %.2f of its time, x%.2f its throughput (load %.1f)\n",
      indent, cores, times.one_thread, ours_seconds / times.one_thread, times.one_thread / ours_seconds,
      load_average());
  std::printf(
      "%svipsthumbnail, xargs -P%u, libvips' default threads each (%u x %u):   %.2f s; "
      "ours takes %.2f of its time, x%.2f its throughput\n",
      indent, cores, cores, cores, times.library_default, ours_seconds / times.library_default,
      times.library_default / ours_seconds);
}

std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.native()) {
    // Each quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

void warm_page_cache(const std::vector<std::filesystem::path>& files) {
  std::vector<char> buffer(1 << 20);
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    // A short last read sets failbit but still counts its bytes in gcount, so the loop takes it
    // once more and ends on the following empty read.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
  }
}

namespace {

std::uint64_t status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Lines read like "VmRSS:   1234 kB"; strtoull skips the blanks after the colon and stops at
    // the unit. A missing field or an unreadable file gives 0.
    if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return 0;
}

}  // namespace

std::uint64_t resident_bytes() { return status_kib("VmRSS") * 1024; }

std::uint64_t peak_resident_bytes() { return status_kib("VmHWM") * 1024; }

bool reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  // Writing 5 to clear_refs asks the kernel to reset the peak resident size; the flush makes a
  // refused write show in the stream's state.
  clear << "5" << std::flush;
  return static_cast<bool>(clear);
}

double load_average() {
  double load = 0;
  // getloadavg returns how many samples it filled; anything but 1 becomes -1.
  return getloadavg(&load, 1) == 1 ? load : -1;
}

}  // namespace tovani::bench
