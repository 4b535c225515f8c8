// Folder scan timing: a tree of JPEGs with EXIF (small pictures; the scan
// reads headers and EXIF only), warm page cache, time per file, against
// `exiftool -fast2 -r` over the same tree in the same run.
// Usage: bench_scanner [files (10000)]
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "scanner/folder_scanner.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/bench_support.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tovani::bench::quoted;
using tovani::bench::seconds_since;

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10'000;
  constexpr int kPerFolder = 100;
  tovani::fixtures::TempDir work("bench-scanner");
  const fs::path tree = work.path() / "Photos";

  const fs::path master = work.path() / "master.jpg";
  tovani::fixtures::write_photo_like_jpeg(master, 320, 240, 85,
                                          {{"exif-ifd0-Make", "Canon"},
                                           {"exif-ifd0-Model", "Canon EOS R5"},
                                           {"exif-ifd2-DateTimeOriginal", "2023:07:14 18:03:27"},
                                           {"exif-ifd2-FNumber", "28/10"},
                                           {"exif-ifd2-ExposureTime", "1/125"},
                                           {"exif-ifd2-FocalLength", "35/1"},
                                           {"exif-ifd2-ISOSpeedRatings", "400"}});
  std::vector<fs::path> all;
  for (int i = 0; i < files; ++i) {
    // Files are numbered in order: i / kPerFolder picks the roll, and every 20 rolls move to the
    // next day folder; e.g. i = 2150 gives roll 21 under "2023-07-11", so each day folder holds
    // 2,000 files.
    const fs::path folder = tree / ("2023-07-" + std::to_string(10 + i / kPerFolder / 20)) / ("roll" + std::to_string(i / kPerFolder));
    // Only the first file of each roll creates its folder, which works because i visits every
    // roll's files in a row, starting at a multiple of kPerFolder.
    if (i % kPerFolder == 0) fs::create_directories(folder);
    all.push_back(folder / ("IMG_" + std::to_string(1000 + i) + ".JPG"));
    fs::copy_file(master, all.back());
  }
  tovani::bench::warm_page_cache(all);

  const std::vector<fs::path> folders{tree};
  // This untimed pass fills the directory caches; its count is replaced by each timed round, so
  // the check below uses the last round's count.
  std::size_t found = tovani::scanner::scan_folders(folders).size();  // warm the directory caches
  // The smallest of the five rounds is reported.
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    found = tovani::scanner::scan_folders(folders).size();
    best = std::min(best, seconds_since(start));
  }
  // A count that differs from the files written exits with 1 before any timing is printed.
  if (found != all.size()) {
    std::cerr << "bench: scanned " << found << " photos of " << all.size() << "\n";
    return 1;
  }
  // One more scan supplies a record whose parsed EXIF fields appear in the header line.
  const auto sample = tovani::scanner::scan_folders(folders).front();
  std::cout << "Scan of " << files << " JPEGs (" << fs::file_size(master) << " bytes each, EXIF \"" << sample.camera
            << "\", \"" << sample.exif << "\", " << sample.taken_at << "):\n";

  // Each exiftool command runs once, not best of five, and its output is thrown away.
  const double exiftool_all = tovani::bench::run_timed("exiftool -fast2 -r " + quoted(tree) + " > /dev/null");
  const double exiftool_some = tovani::bench::run_timed(
      "exiftool -fast2 -r -q -q -DateTimeOriginal -Make -Model -FocalLength -FNumber -ExposureTime -ISO "
      "-Orientation -ImageSize " + quoted(tree) + " > /dev/null");
  // This per-file divisor is a double so the divisions stay fractional; e.g. best = 0.5 s over
  // 10,000 files prints 50.0 us per file.
  const double n = files;
  std::printf("  scanner::scan_folders (best of 5):            %8.1f us per file\n", best / n * 1e6);
  // A ratio above 1 means exiftool took longer than the scan.
  std::printf("  exiftool -fast2 -r (all tags):                %8.1f us per file  (%.1fx the scan)\n",
              exiftool_all / n * 1e6, exiftool_all / best);
  std::printf("  exiftool -fast2 -r (the scan's tags only):    %8.1f us per file  (%.1fx the scan)\n",
              exiftool_some / n * 1e6, exiftool_some / best);
  return 0;
}
