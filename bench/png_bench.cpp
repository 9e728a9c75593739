// Saving a screenshot as PNG: our writer (Paeth rows over libdeflate) beside
// libpng and libspng at fast settings and ImageMagick's convert writing the
// same pixels. Counters: bytes (file size) and vs_convert (size ratio).
//   LUMENKITE_BENCH_FIXTURES=FOLDER bench/png_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <png.h>
#include <spawn.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/image_codec.hpp"

// Every encoder gets the same decoded pixels and writes its file into one scratch folder, and the
// size of the file left after the last iteration goes into the counters. The first call to
// fixture() for a screenshot decodes it, dumps the raw pixels and runs convert once, so the size
// to compare with is known before that benchmark's timed loop starts. register_all() only names
// the cases, so a screenshot is loaded when a case that uses it runs. The scratch folder is shared
// by all cases and must outlive them, so main removes it last.
extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* CONVERT = "/usr/bin/convert"; // not a wrapper earlier on PATH

// One screenshot, kept for the whole process. convert_bytes stays 0 when the reference run of
// convert fails, and report() then leaves the ratio out.
struct Fixture {
    std::string name;
    RgbaImage image;
    fs::path raw;     // the pixels as raw RGBA for convert
    size_t convert_bytes = 0;
};

// The static is initialised on the first call, so every later call gets the same folder. mkdtemp
// replaces the X characters in place, which is why it is given a writable string.
fs::path scratch() {
    static fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "lk-png-bench-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    return dir;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives the program's exit code, or -1 when it could not be spawned or was ended by a signal.
// posix_spawn does not search PATH, so args[0] must be a path.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from args, which stays alive until the child has been waited for.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Raw RGBA has no header, so the size and depth must come before the input, for example
// "1920x1080" and 8 bits per channel.
std::vector<std::string> convert_args(const Fixture& f, const std::string& out) {
    return {CONVERT, "-size", std::to_string(f.image.width) + "x" + std::to_string(f.image.height), "-depth", "8",
            "rgba:" + f.raw.string(), out};
}

// The desktop fixtures are not in the repository: shared/bench beside it
// unless the environment names their folder.
fs::path fixture_folder() {
    const char* folder = std::getenv("LUMENKITE_BENCH_FIXTURES");
    // A variable that is set but empty counts as unset.
    if (folder != nullptr && *folder != '\0') return folder;
    return fs::path(LUMENKITE_SOURCE_DIR) / "../shared/bench";
}

// Loads on first use and ends the process when the file is missing or does not decode. Callers may
// keep the reference, because adding entries to a std::map does not move the ones already there.
Fixture& fixture(const std::string& name) {
    static std::map<std::string, Fixture> fixtures;
    auto it = fixtures.find(name);
    if (it != fixtures.end()) return it->second;
    Fixture f;
    f.name = name;
    fs::path path = fixture_folder() / (name + ".png");
    if (!fs::is_regular_file(path)) {
        std::fprintf(stderr, "set LUMENKITE_BENCH_FIXTURES: no fixture %s\n", path.c_str());
        std::exit(1);
    }
    Result<RgbaImage> image = decode_image(read_file(path));
    if (!image) {
        std::fprintf(stderr, "cannot load fixture %s: %s\n", path.c_str(), image.error().message.c_str());
        std::exit(1);
    }
    f.image = std::move(image).value();
    f.raw = scratch() / (name + ".rgba");
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before convert reads it.
    std::ofstream(f.raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.image.pixels.data()), static_cast<std::streamsize>(f.image.pixels.size()));
    fs::path out = scratch() / (name + "-convert.png");
    if (run(convert_args(f, out.string())) == 0) f.convert_bytes = fs::file_size(out);
    return fixtures.emplace(name, std::move(f)).first->second;
}

// A ratio below 1 means smaller than convert's file: 1,500,000 bytes against 2,000,000 gives 0.75.
// The check also prevents a division by zero.
void report(benchmark::State& state, const Fixture& f, size_t bytes) {
    state.counters["bytes"] = static_cast<double>(bytes);
    if (f.convert_bytes) state.counters["vs_convert"] = static_cast<double>(bytes) / static_cast<double>(f.convert_bytes);
}

void BM_save_image(benchmark::State& state, const std::string& name) {
    // Fetched before the loop, so that loading and the reference run of convert are not timed.
    Fixture& f = fixture(name);
    fs::path out = scratch() / (name + "-ours.png");
    for (auto _ : state) {
        Result<void> saved = save_image(out.string(), f.image);
        if (!saved) state.SkipWithError(saved.error().message.c_str());
    }
    report(state, f, fs::file_size(out));
}

void BM_libpng(benchmark::State& state, const std::string& name, int filter, int level) {
    Fixture& f = fixture(name);
    fs::path out = scratch() / (name + "-libpng.png");
    for (auto _ : state) {
        // Opening and closing the file are inside the loop, so their cost is part of the figure.
        FILE* file = std::fopen(out.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, f.image.width, f.image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // A single filter flag makes libpng use that filter without trying several on each row.
        png_set_filter(png, 0, filter);
        png_set_compression_level(png, level);
        png_write_info(png, info);
        for (uint32_t y = 0; y < f.image.height; ++y) {
            // Rows are packed at 4 bytes per pixel: with a width of 1920, row 2 starts at byte
            // 15360. The cast makes the product size_t instead of 32 bits.
            png_write_row(png, &f.image.pixels[static_cast<size_t>(y) * f.image.width * 4]);
        }
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    report(state, f, fs::file_size(out));
}

void BM_spng(benchmark::State& state, const std::string& name, int filter, int level) {
    Fixture& f = fixture(name);
    fs::path out = scratch() / (name + "-spng.png");
    for (auto _ : state) {
        FILE* file = std::fopen(out.c_str(), "wb");
        spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_set_png_file(ctx, file);
        spng_set_option(ctx, SPNG_FILTER_CHOICE, filter);
        spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
        spng_ihdr ihdr{};
        ihdr.width = f.image.width;
        ihdr.height = f.image.height;
        ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        spng_set_ihdr(ctx, &ihdr);
        // SPNG_FMT_PNG says the pixels already have the layout given in ihdr, so the length must
        // be width * height * 4. The finalize flag also writes the end of the PNG.
        int e = spng_encode_image(ctx, f.image.pixels.data(), f.image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        spng_ctx_free(ctx);
        // The context does not own a file passed to it this way, so it is closed here, which also
        // flushes it before file_size reads the size.
        std::fclose(file);
        if (e) state.SkipWithError(spng_strerror(e));
    }
    report(state, f, fs::file_size(out));
}

// convert reading the raw pixels and writing PNG; the process start and the
// read alone are measured by BM_convert_read_only, to subtract by hand.
void BM_convert(benchmark::State& state, const std::string& name, bool write_png) {
    Fixture& f = fixture(name);
    fs::path out = scratch() / (name + "-convert.png");
    for (auto _ : state) {
        // The "null:" output makes convert read the pixels and write no file.
        if (run(convert_args(f, write_png ? out.string() : "null:")) != 0) state.SkipWithError("convert failed");
    }
    // Without PNG output, the file at this path would be the one left by fixture(), so no size is
    // reported.
    if (write_png) report(state, f, fs::file_size(out));
}

// The number after z in a name is the compression level, and the word before it is the row filter.
void register_all() {
    for (const std::string name : {"desktop-1080p", "desktop-2160p"}) {
        benchmark::RegisterBenchmark(("save_image/" + name).c_str(), BM_save_image, name)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libpng_up_z3/" + name).c_str(), BM_libpng, name, PNG_FILTER_UP, 3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libpng_paeth_z2/" + name).c_str(), BM_libpng, name, PNG_FILTER_PAETH, 2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libpng_paeth_z6/" + name).c_str(), BM_libpng, name, PNG_FILTER_PAETH, 6)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("spng_up_z3/" + name).c_str(), BM_spng, name, SPNG_FILTER_CHOICE_UP, 3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("spng_paeth_z2/" + name).c_str(), BM_spng, name, SPNG_FILTER_CHOICE_PAETH, 2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("convert/" + name).c_str(), BM_convert, name, true)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("convert_read_only/" + name).c_str(), BM_convert, name, false)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If no case ran, this call creates the folder and removes it at once.
    fs::remove_all(scratch());
    return 0;
}
