#pragma once
// Where textures live: GL in a real window, a counting stand-in headless.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/gui.hpp"

class TextureService {
public:
    virtual ~TextureService() = default;
    virtual ImTextureID create(std::string_view name, const RgbaImage& image) = 0;
    virtual void destroy(ImTextureID id) = 0;
};

// Hands out distinct ids and remembers the names of the live ones.
class FakeTextureService : public TextureService {
public:
    ImTextureID create(std::string_view name, const RgbaImage& image) override;
    void destroy(ImTextureID id) override;
    size_t live() const { return names_.size(); }
    std::vector<std::string> names() const;

private:
    uintptr_t next_ = 1;
    std::map<uintptr_t, std::string> names_;
};

// GL textures of the window's context; after `shutdown` (the context is
// gone) dropping a handle frees nothing.
class GlTextureService : public TextureService {
public:
    ImTextureID create(std::string_view name, const RgbaImage& image) override;
    void destroy(ImTextureID id) override;
    void shutdown() { alive_ = false; }

private:
    bool alive_ = true;
};
