/*
 * Opens a private X connection, picks an EGL config for the default visual and creates the
 * context, which can then serve without a window until attach() gives it a surface. A context is
 * current on one thread at a time, so the thread that ran create() has to call release() before
 * another calls resume() or attach(). swap() needs an attached surface. A step that fails in
 * create() returns an error, and the destructor undoes whatever had been set up by then.
 */
#include "platform/gui/egl_context.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct EglContext::Handles {
    Display* x = nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

namespace {

// eglGetError() also resets the stored error, so this has to be called right after the failing
// call and once for it.
std::string egl_failure(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " (EGL error " + code + ")";
}

// Compares whole space-separated words, since a plain substring search would also accept a longer
// name that begins with the wanted one. The null check covers eglQueryString() without a display,
// which returns null where EGL has no client extensions.
bool has_extension(const char* list, std::string_view name) {
    if (list == nullptr) return false;
    std::string_view all(list);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find(' ', at);
        if (end == std::string_view::npos) end = all.size();
        if (all.substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

// The config whose native visual is the screen's default one, which is the
// visual GLFW gives a window without a context of its own.
Result<EGLConfig> config_for_default_visual(EGLDisplay display, VisualID visual) {
    // Depth and stencil sizes left out of this list count as a minimum of 0, so configs with such
    // buffers come back too, and the loop below has to sort them out.
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, nullptr, 0, &count) || count <= 0) {
        return fail(egl_failure("no EGL config for an OpenGL window"));
    }
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    // The second call fills the array and sets count to the number really written.
    eglChooseConfig(display, wanted, configs.data(), count, &count);
    for (EGLint i = 0; i < count; ++i) {
        EGLint id = 0, depth = 0, stencil = 0;
        eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &id);
        eglGetConfigAttrib(display, configs[i], EGL_DEPTH_SIZE, &depth);
        eglGetConfigAttrib(display, configs[i], EGL_STENCIL_SIZE, &stencil);
        if (static_cast<VisualID>(id) == visual && depth == 0 && stencil == 0) return configs[i];
    }
    // No config of this visual is free of depth and stencil buffers, so one that has them will do;
    // a different visual would not fit the window.
    for (EGLint i = 0; i < count; ++i) {
        EGLint id = 0;
        eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &id);
        if (static_cast<VisualID>(id) == visual) return configs[i];
    }
    return fail("no EGL config matches the screen's default visual");
}

} // namespace

Result<std::unique_ptr<EglContext>> EglContext::create() {
    std::unique_ptr<EglContext> self(new EglContext());
    self->h_ = std::make_unique<Handles>();
    Handles& h = *self->h_;
    h.x = XOpenDisplay(nullptr);
    if (h.x == nullptr) return fail("cannot open the display");

    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display != nullptr &&
        has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_platform_x11")) {
        h.display = get_platform_display(EGL_PLATFORM_X11_EXT, h.x, nullptr);
    } else {
        h.display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(h.x));
    }
    if (h.display == EGL_NO_DISPLAY) return fail(egl_failure("no EGL display"));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(h.display, &major, &minor)) {
        // Cleared so that the destructor skips the EGL calls for a display that never came up and
        // just closes the X connection.
        h.display = EGL_NO_DISPLAY;
        return fail(egl_failure("cannot initialise EGL"));
    }
    // The API is chosen per thread and starts as OpenGL ES, so this must come before
    // eglCreateContext() on the same thread.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(egl_failure("EGL has no OpenGL"));

    const VisualID visual = XVisualIDFromVisual(DefaultVisual(h.x, DefaultScreen(h.x)));
    auto config = config_for_default_visual(h.display, visual);
    if (!config) return fail(std::move(config).error());
    h.config = *config;

    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                                 EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE, EGL_TRUE,
                                 EGL_NONE};
    h.context = eglCreateContext(h.display, h.config, EGL_NO_CONTEXT, attributes);
    if (h.context == EGL_NO_CONTEXT) return fail(egl_failure("cannot create an OpenGL 3.3 context"));

    if (has_extension(eglQueryString(h.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        // Without the extension, or if this call fails, surfaceless_ stays false: the context
        // exists but is current nowhere until attach().
        self->surfaceless_ = eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, h.context) == EGL_TRUE;
    }
    return self;
}

EglContext::~EglContext() {
    if (!h_) return;
    Handles& h = *h_;
    if (h.display != EGL_NO_DISPLAY) {
        // EGL puts off destroying a surface or context that is still current, so both are unbound
        // first. The X connection goes last because EGL works over it.
        eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (h.surface != EGL_NO_SURFACE) eglDestroySurface(h.display, h.surface);
        if (h.context != EGL_NO_CONTEXT) eglDestroyContext(h.display, h.context);
        eglTerminate(h.display);
    }
    if (h.x != nullptr) XCloseDisplay(h.x);
}

void EglContext::release() { eglMakeCurrent(h_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

bool EglContext::resume() {
    return surfaceless_ && eglMakeCurrent(h_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, h_->context) == EGL_TRUE;
}

// Uses the config the context was made with, which keeps the two compatible. Call it once, as
// h.surface holds the one surface the destructor destroys.
Result<void> EglContext::attach(unsigned long window) {
    Handles& h = *h_;
    h.surface = eglCreateWindowSurface(h.display, h.config, static_cast<EGLNativeWindowType>(window), nullptr);
    if (h.surface == EGL_NO_SURFACE) return fail(egl_failure("cannot make a GL surface for the window"));
    if (!eglMakeCurrent(h.display, h.surface, h.surface, h.context)) {
        return fail(egl_failure("cannot make the GL context current"));
    }
    // The interval applies to the surface that is current, so this has to follow eglMakeCurrent().
    // With 1, a swap waits for a screen refresh.
    eglSwapInterval(h.display, 1);
    return {};
}

void EglContext::swap() { eglSwapBuffers(h_->display, h_->surface); }
