// lumenkite-clipboard: keeps a copied image on the X11 clipboard after the
// editor that copied it has gone. Reads the PNG from standard input to its
// end, writes "owned" and a line end to standard output once it holds the
// CLIPBOARD selection, and serves it until another program takes it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

#include "platform/x11/selection_owner.hpp"

namespace {

bool read_all(int fd, std::vector<uint8_t>& out) {
    uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
}

void write_all(int fd, const char* text, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

// The editor's end goes away; the streams stay valid descriptors.
void detach_streams() {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    close(null);
}

} // namespace

int main() {
    // Outlive the editor's session and never hold its working folder.
    setsid();
    if (chdir("/") != 0) return 1;
    // A vanished editor must not end us while we report.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<uint8_t> png;
    if (!read_all(STDIN_FILENO, png)) return 1;
    Result<void> served = serve_clipboard_png(png, [] {
        static constexpr char OWNED[] = "owned\n";
        write_all(STDOUT_FILENO, OWNED, sizeof OWNED - 1);
        detach_streams();
    });
    return served ? 0 : 1;
}
