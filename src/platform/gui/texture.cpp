#include "platform/gui/texture_service.hpp"

Texture::Texture(std::shared_ptr<TextureService> service, ImTextureID id, uint32_t width, uint32_t height)
    : service_(std::move(service)), id_(id), width_(width), height_(height) {}

Texture::Texture(Texture&& other) noexcept
    : service_(std::move(other.service_)), id_(other.id_), width_(other.width_), height_(other.height_) {
    other.id_ = nullptr;
}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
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
