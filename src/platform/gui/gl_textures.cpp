/*
 * Uploads an RGBA image as a linearly filtered texture and carries its GL name inside the
 * pointer-sized ImTextureID, which destroy() turns back into a name. Both need the GL context
 * current on the calling thread.
 */
#include <GL/gl.h>

#include "platform/gui/texture_service.hpp"

ImTextureID GlTextureService::create(std::string_view, const RgbaImage& image) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Unpack settings belong to the context and may have been changed elsewhere; these describe
    // rows without gaps.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Straight from the image's own buffer: no copy of a big screenshot.
    bool ok = image.width > 0 && image.height > 0 &&
              image.pixels.size() >= static_cast<size_t>(image.width) * image.height * 4;
    // An empty image or a short buffer gets a 1x1 texture without data, so GL never reads past the
    // pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ok ? static_cast<GLsizei>(image.width) : 1,
                 ok ? static_cast<GLsizei>(image.height) : 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 ok ? image.pixels.data() : nullptr);
    return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(id));
}

void GlTextureService::destroy(ImTextureID id) {
    if (!alive_) return;
    GLuint name = static_cast<GLuint>(reinterpret_cast<uintptr_t>(id));
    glDeleteTextures(1, &name);
}
