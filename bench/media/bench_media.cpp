// The driver of bench/media/run (which pins it to 2 CPUs):
//   bench_media photo OUT.jpg [WIDTH HEIGHT]   writes the test photo (12 megapixels
//                                              unless told another size)
//   bench_media ours IN ROUNDS OUTDIR          lib/image's copies, ROUNDS times
//   bench_media magick CONVERT IN ROUNDS OUTDIR  the same copies by ImageMagick
// Each prints "key=value" lines: every round's milliseconds, the median, and
// memory: for ours the resident set before the first copy (idle) and its
// peak (VmHWM), for ImageMagick the largest peak of its processes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/media/photo.h"
#include "lib/image/image.h"

namespace {

constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (!file) throw std::runtime_error("cannot read " + path);
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  if (!file) throw std::runtime_error("cannot write " + path);
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

double CpuMs(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double SelfCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuMs(usage);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall-clock milliseconds of each round, their median, and the median of
// the CPU time (all threads), which other load on the machine sways less.
void PrintRounds(const std::vector<double>& ms, const std::vector<double>& cpuMs) {
  std::string rounds;
  for (double m : ms) rounds += (rounds.empty() ? "" : " ") + std::to_string(static_cast<long>(m));
  std::cout << "rounds_ms=" << rounds << "\nmedian_ms=" << Median(ms) << "\nmedian_cpu_ms=" << Median(cpuMs)
            << "\n";
}

int Ours(const std::string& in, int rounds, const std::string& outDir) {
  const std::string original = ReadFile(in);
  if (!image::Readable(image::Format::kJpeg)) throw std::runtime_error("libvips reads no JPEG");
  const long idle = StatusKib("VmRSS");
  std::vector<double> ms, cpuMs;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = SelfCpuMs();
    auto copies = image::Process(original);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpuMs.push_back(SelfCpuMs() - cpuStart);
    if (!copies) throw std::runtime_error(copies.error().Text());
    if (round == 0) {
      for (const image::Copy& copy : *copies) {
        const std::string name = copy.kind == image::CopyKind::kOpenGraph ? "og" : std::to_string(copy.width);
        WriteFile(outDir + "/ours-" + name + "." + std::string(image::Extension(copy.format)), copy.bytes);
        std::cout << "copy=" << name << "." << image::Extension(copy.format) << " " << copy.width << "x"
                  << copy.height << " " << copy.bytes.size() << " bytes\n";
      }
    }
  }
  PrintRounds(ms, cpuMs);
  // What an upload waits for before it is stored: the header and one decode.
  std::vector<double> verifyMs;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    if (!image::Verify(original)) throw std::runtime_error("Verify refused the photo");
    verifyMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::cout << "verify_ms=" << Median(verifyMs) << "\n";
  std::cout << "idle_kib=" << idle << "\npeak_kib=" << StatusKib("VmHWM") << "\n";
  return 0;
}

// One convert run making what Process makes: upright, stripped, widths 1600,
// 960 and 480 in WebP and JPEG, and the 1200x630 card cut from the middle.
std::vector<std::string> ConvertArguments(const std::string& convert, const std::string& in,
                                          const std::string& out) {
  std::vector<std::string> args = {convert, in, "-auto-orient", "-strip", "-colorspace", "sRGB"};
  for (const char* width : {"1600", "960", "480"}) {
    const std::string base = out + "/magick-" + width;
    args.insert(args.end(),
                {"(", "+clone", "-resize", std::string(width) + "x", "-quality", "82", "-interlace", "Plane",
                 "-write", base + ".jpg", "-quality", "80", "-write", base + ".webp", "+delete", ")"});
  }
  args.insert(args.end(), {"-resize", "1200x630^", "-gravity", "center", "-extent", "1200x630", "-quality",
                           "82", "-interlace", "Plane", out + "/magick-og.jpg"});
  return args;
}

int Magick(const std::string& convert, const std::string& in, int rounds, const std::string& outDir) {
  const std::vector<std::string> args = ConvertArguments(convert, in, outDir);
  std::vector<double> ms, cpuMs;
  long peak = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      throw std::runtime_error(convert + " failed");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpuMs.push_back(CpuMs(usage));
    peak = std::max(peak, usage.ru_maxrss);
  }
  PrintRounds(ms, cpuMs);
  std::cout << "peak_kib=" << peak << "\n";
  return 0;
}

int Usage() {
  std::cerr << "usage: bench_media photo OUT.jpg [WIDTH HEIGHT] | ours IN ROUNDS OUTDIR | magick CONVERT IN "
               "ROUNDS OUTDIR\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if ((args.size() == 2 || args.size() == 4) && args[0] == "photo") {
      if (!image::Readable(image::Format::kJpeg)) throw std::runtime_error("libvips does not start");
      const bool sized = args.size() == 4;
      WriteFile(args[1], bench_media::Photo(sized ? std::stoi(args[2]) : kPhotoWidth,
                                            sized ? std::stoi(args[3]) : kPhotoHeight));
      return 0;
    }
    if (args.size() == 4 && args[0] == "ours") return Ours(args[1], std::stoi(args[2]), args[3]);
    if (args.size() == 5 && args[0] == "magick") return Magick(args[1], args[2], std::stoi(args[3]), args[4]);
  } catch (const std::exception& e) {
    std::cerr << "bench_media: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
