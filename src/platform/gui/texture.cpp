/*
 * Ties texture ids to their lifetime: a movable handle gives its id back to the service when it
 * goes, and two services keep what belongs to each id. One remembers only names; the other keeps
 * pixel descriptions that the renderer finds by id while drawing. Both count ids up from 1, so a
 * null id matches no entry.
 */
#include <algorithm>

#include "platform/gui/texture_service.hpp"

Texture::Texture(std::shared_ptr<TextureService> service, ImTextureID id, uint32_t width, uint32_t height)
    : service_(std::move(service)), id_(id), width_(width), height_(height) {}

// The moved-from handle has no service left, so its destructor destroys nothing.
Texture::Texture(Texture&& other) noexcept
    : service_(std::move(other.service_)), id_(other.id_), width_(other.width_), height_(other.height_) {
    other.id_ = nullptr;
}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        // The old texture must go while its service and id are still here; the assignments below
        // overwrite both.
        release();
        service_ = std::move(other.service_);
        id_ = other.id_;
        width_ = other.width_;
        height_ = other.height_;
        other.id_ = nullptr;
    }
    return *this;
}

Texture::~Texture() { release(); }

// Dropping the service makes a second call do nothing.
void Texture::release() {
    if (service_) service_->destroy(id_);
    service_.reset();
    id_ = nullptr;
}

ImTextureID FakeTextureService::create(std::string_view name, const RgbaImage&) {
    uintptr_t id = next_++;
    names_.emplace(id, std::string(name));
    return reinterpret_cast<ImTextureID>(id);
}

void FakeTextureService::destroy(ImTextureID id) { names_.erase(reinterpret_cast<uintptr_t>(id)); }

std::vector<std::string> FakeTextureService::names() const {
    std::vector<std::string> out;
    for (const auto& [id, name] : names_) out.push_back(name);
    return out;
}

// A copied texture gets its pixel pointer only once the bytes are in their final place. Map
// entries do not move, so that pointer and those from find stay valid until the entry is erased.
ImTextureID SoftTextureService::add(std::string name, RasterTexture texture, std::vector<uint8_t> copy) {
    uintptr_t id = next_++;
    Entry& entry = textures_.emplace(id, Entry{texture, std::move(name), std::move(copy)}).first->second;
    if (!entry.copy.empty()) entry.texture.pixels = entry.copy.data();
    return reinterpret_cast<ImTextureID>(id);
}

namespace {

bool whole(const RgbaImage& image) {
    // Widening to size_t first keeps the product from wrapping at 32 bits. Surplus bytes are
    // accepted.
    return image.width > 0 && image.height > 0 && image.pixels.size() >= size_t{image.width} * image.height * 4;
}

} // namespace

ImTextureID SoftTextureService::create(std::string_view name, const RgbaImage& image) {
    // An incomplete image still gets an id and a name, with an empty texture behind it, so the
    // handle can be destroyed as usual.
    if (!whole(image)) return add(std::string(name), {});
    std::vector<uint8_t> copy(image.pixels.begin(), image.pixels.begin() + size_t{image.width} * image.height * 4);
    const bool opaque = all_opaque(copy.data(), size_t{image.width} * image.height);
    return add(std::string(name), RasterTexture{nullptr, image.width, image.height, TexelFormat::Rgba, opaque},
               std::move(copy));
}

// No bytes are copied, so the image's pixels must stay in place and alive as long as the texture
// does.
ImTextureID SoftTextureService::share(std::string_view name, const RgbaImage& image) {
    if (!whole(image)) return add(std::string(name), {});
    const bool opaque = all_opaque(image.pixels.data(), size_t{image.width} * image.height);
    return add(std::string(name),
               RasterTexture{image.pixels.data(), image.width, image.height, TexelFormat::Rgba, opaque});
}

void SoftTextureService::destroy(ImTextureID id) { textures_.erase(reinterpret_cast<uintptr_t>(id)); }

// The pixels remain the atlas's own, so this must be called again after the atlas is rebuilt. The
// new id also changes what the atlas's draw commands refer to.
void SoftTextureService::adopt_atlas(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    if (atlas_ != 0) textures_.erase(atlas_);
    ImTextureID id = add("font-atlas", RasterTexture{pixels, static_cast<uint32_t>(std::max(w, 0)),
                                                     static_cast<uint32_t>(std::max(h, 0)), TexelFormat::Alpha8});
    atlas_ = reinterpret_cast<uintptr_t>(id);
    atlas.SetTexID(id);
}

const RasterTexture* SoftTextureService::find(ImTextureID id) const {
    auto found = textures_.find(reinterpret_cast<uintptr_t>(id));
    return found == textures_.end() ? nullptr : &found->second.texture;
}

// The function holds a plain pointer to this service and must not outlive it.
TextureLookup SoftTextureService::lookup() const {
    return [this](ImTextureID id) { return find(id); };
}

std::vector<std::string> SoftTextureService::names() const {
    std::vector<std::string> out;
    for (const auto& [id, entry] : textures_) {
        // The atlas is left out, as it is from the count in live.
        if (id != atlas_) out.push_back(entry.name);
    }
    return out;
}
