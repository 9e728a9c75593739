// Process entry: one executable, four roles chosen by the first argument.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "capture.hpp"
#include "config.hpp"
#include "editor/mod/editor.hpp"
#include "icon/icon.hpp"
#include "icon/settings.hpp"
#include "options.hpp"
#include "platform/dpi.hpp"
#include "platform/image_codec.hpp"
#include "platform/std_descriptors.hpp"
#include "platform/tray_icon/tray.hpp"
#include "platform/x11/screen_capture.hpp"
#include "report.hpp"

namespace {

constexpr const char* USAGE =
    "unknown command '{}' (use: tray | capture --mode area|screen --delay N | settings | icon OUT.png [SIZE])";

Unexpected<Error> window_error(const Error& toolkit_error) {
    return fail("window error: " + toolkit_error.message);
}

Result<void> run_capture(std::span<const std::string> args) {
    auto options = parse_capture_options(args);
    if (!options) return fail(std::move(options).error());
    auto wait_ms = capture_wait_ms(*options);
    if (!wait_ms) return fail(std::move(wait_ms).error());

    prepare_editor();
    std::this_thread::sleep_for(std::chrono::milliseconds(*wait_ms));

    auto service = open_screen_capture_service();
    auto captured = grab_screen(*service, options->area);
    if (!captured) {
        // Its own complaints (a refused display) come before our report.
        cancel_editor();
        return fail(std::move(captured).error());
    }
    service.reset();

    // Unbuffered, so that a reader of the pipe sees it before the window opens.
    // No standard output, or nobody reading it any more, is not our concern.
    static const char line[] = "grabbed\n";
    ssize_t ignored = write(STDOUT_FILENO, line, sizeof line - 1);
    (void)ignored;

    auto result = run_editor(std::move(*captured), options->area, options->delay);
    if (!result) return window_error(result.error());
    return {};
}

Result<void> run_icon(std::span<const std::string> args) {
    auto options = parse_icon_options(args);
    if (!options) return fail(std::move(options).error());
    RgbaImage image;
    image.width = options->size;
    image.height = options->size;
    image.pixels = render_icon(options->size, 0);
    if (image.pixels.size() < size_t{options->size} * options->size * 4) return fail("bad icon size");
    image.pixels.resize(size_t{options->size} * options->size * 4);
    return save_image(options->out, image);
}

Result<void> lumenkite_main(const std::vector<std::string>& args) {
    make_process_dpi_aware();
    const std::string command = args.empty() ? "tray" : args[0];
    std::span<const std::string> rest;
    if (!args.empty()) rest = std::span<const std::string>(args).subspan(1);

    if (command == "tray") return run_tray(load_config().delay);
    if (command == "capture") return run_capture(rest);
    if (command == "settings") {
        auto result = run_settings();
        if (!result) return window_error(result.error());
        return {};
    }
    if (command == "icon") return run_icon(rest);

    std::string message = USAGE;
    message.replace(message.find("{}"), 2, command);
    return fail(std::move(message));
}

} // namespace

int main(int argc, char** argv) {
    open_closed_standard_descriptors();
    // A write to a closed pipe (a watcher that has gone) must not kill us.
    signal(SIGPIPE, SIG_IGN);
    // Nor a file-size limit: the write fails with EFBIG and is reported.
    signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto result = lumenkite_main(args);
    if (result) return 0;
    std::string report = format_failure_report(result.error());
    size_t ignored = fwrite(report.data(), 1, report.size(), stderr);
    (void)ignored;
    return 1;
}
