#pragma once
// Where textures live: pixels for the CPU renderer, or a counting stand-in headless.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/gui.hpp"
#include "platform/gui/raster.hpp"

class TextureService {
public:
    virtual ~TextureService() = default;
    virtual ImTextureID create(std::string_view name, const RgbaImage& image) = 0;
    // Borrows the image's pixels where the service keeps any.
    virtual ImTextureID share(std::string_view name, const RgbaImage& image) { return create(name, image); }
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

// Pixels for the CPU renderer: copied, or shared with the image they were
// made from, and the font atlas at one byte per pixel. Ids are never
// reused, so a frame compared with the last cannot mistake a new texture for
// an old one.
class SoftTextureService : public TextureService {
public:
    ImTextureID create(std::string_view name, const RgbaImage& image) override;
    ImTextureID share(std::string_view name, const RgbaImage& image) override;
    void destroy(ImTextureID id) override;
    // Registers the atlas's Alpha8 pixels under a new id and sets it as the
    // atlas's texture; the previous atlas id goes.
    void adopt_atlas(ImFontAtlas& atlas);
    const RasterTexture* find(ImTextureID id) const;
    TextureLookup lookup() const;
    size_t live() const { return textures_.size() - (atlas_ ? 1 : 0); }
    std::vector<std::string> names() const;

private:
    struct Entry {
        RasterTexture texture;
        std::string name;
        std::vector<uint8_t> copy; // the pixels of a copied texture
    };
    ImTextureID add(std::string name, RasterTexture texture, std::vector<uint8_t> copy = {});
    uintptr_t next_ = 1;
    uintptr_t atlas_ = 0;
    std::map<uintptr_t, Entry> textures_;
};
